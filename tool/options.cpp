// see options.h

#include "tool/options.h"

#include <cstdlib>

#include "tool/file_io.h"

namespace {

// Turns the command line into an Options record and checks it in stages. ParseOptions fills the
// record and makes the checks that need only the words themselves. CheckDistinctFiles compares
// what the file names reach, through a function the caller passes in. CheckKeyAndVector compares
// lengths, so it must run after the key and vector files, which are only named here, have been
// read into the record. Each stage stops at the first problem, describes it in *error and returns
// false.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseBits(const std::string& text, int* bits) {
  // Comparing the whole text first means atoi sees only these three values; "0128" or "128x" is
  // refused, and *bits keeps its old value.
  if (text != "128" && text != "192" && text != "256") return false;
  *bits = std::atoi(text.c_str());
  return true;
}

// The long options, in the order --help lists them. Each may be given by
// any prefix of its name that no other option's name begins with, or that
// is an option's whole name (--key, beside --key-size and the rest), and
// its value as --option VALUE or --option=VALUE, as GNU getopt_long takes
// them.
struct LongOption {
  const char* name;
  bool takes_value;
};
constexpr LongOption kLongOptions[] = {
    {"block", true},         {"key-size", true}, {"key", true},   {"key-file", true},
    {"generate-key", false}, {"key-out", true},  {"iv", true},    {"iv-file", true},
    {"iv-out", true},        {"out", true},      {"help", false}, {"version", false}};

// One option as the command line spelt it: "--" and the option's whole
// name, and the value after '=' if it had one.
struct Spelt {
  std::string option;
  bool has_value = false;
  std::string value;
};

// Resolves `arg` (a word that starts with "--" and is not "--" alone) to a
// long option; false with GNU getopt's message for an unknown or ambiguous
// name, or for a value given to an option that takes none.
bool ResolveLongOption(const std::string& arg, Spelt* spelt, std::string* error) {
  const std::size_t equals = arg.find('=');
  const std::string name =
      arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const LongOption* found = nullptr;
  std::string candidates;
  int matches = 0;
  for (const LongOption& o : kLongOptions) {
    const std::string full = o.name;
    if (full == name) {
      found = &o;
      matches = 1;
      break;
    }
    if (!name.empty() && full.compare(0, name.size(), name) == 0) {
      found = &o;
      ++matches;
      candidates += " '--" + full + "'";
    }
  }
  if (matches == 0) {
    *error = "unrecognized option '" + arg + "'";
    return false;
  }
  if (matches > 1) {
    *error = "option '--" + name + "' is ambiguous; possibilities:" + candidates;
    return false;
  }
  spelt->option = std::string("--") + found->name;
  spelt->has_value = equals != std::string::npos;
  if (spelt->has_value) spelt->value = arg.substr(equals + 1);
  if (spelt->has_value && !found->takes_value) {
    *error = "option '" + spelt->option + "' doesn't allow an argument";
    return false;
  }
  return true;
}

// --help (-h) or --version, spelt in any form ResolveLongOption takes,
// before any "--": the command is that alone.
bool FindInformationRequest(int argc, char** argv, Command* command) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h") {
      *command = Command::kHelp;
      return true;
    }
    Spelt spelt;
    std::string ignored;
    if (arg.rfind("--", 0) != 0 || !ResolveLongOption(arg, &spelt, &ignored)) continue;
    if (spelt.option == "--help" || spelt.option == "--version") {
      *command = spelt.option == "--version" ? Command::kVersion : Command::kHelp;
      return true;
    }
  }
  return false;
}

bool ParseCommand(int argc, char** argv, Options* o, std::string* error) {
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  const std::string command = argv[1];
  if (command != "encrypt" && command != "decrypt") {
    *error = "unknown command '" + command + "' (use encrypt or decrypt)";
    return false;
  }
  o->command = command == "encrypt" ? Command::kEncrypt : Command::kDecrypt;
  return true;
}

// The key or the vector, given once, in hex or as a file to read.
bool TakeKeyOrVector(const std::string& arg, const std::string& value, Options* o,
                     std::string* error) {
  const bool is_key = arg == "--key" || arg == "--key-file";
  // A reference into the record, shared by the hex and the file form, so --key after --key-file is
  // refused just like --key given twice.
  bool& given = is_key ? o->have_key : o->have_iv;
  if (given) {
    *error = is_key ? "give the key once: --key or --key-file"
                    : "give the vector once: --iv or --iv-file";
    return false;
  }
  // For the file form this flag is set while the bytes are still absent, so later checks must ask
  // the flag, not whether the key or vector is empty.
  given = true;
  if (arg == "--key-file" || arg == "--iv-file") {
    (is_key ? o->key_file : o->iv_file) = value;
    return true;
  }
  if (!ParseHex(value, is_key ? &o->key : &o->iv)) {
    *error = arg + " takes hex digits, two per byte";
    return false;
  }
  return true;
}

bool TakeSize(const std::string& arg, const std::string& value, Options* o, std::string* error) {
  // A repeated size simply overwrites the earlier one, unlike a repeated key or vector.
  if (ParseBits(value, arg == "--block" ? &o->block_bits : &o->key_bits)) return true;
  *error = arg + " must be 128, 192 or 256, not '" + value + "'";
  return false;
}

// The options that name a file: an empty name would name none, and so be
// taken for the option's absence (--out= would replace the input in place).
bool NamesFile(const std::string& option) {
  return option == "--key-file" || option == "--iv-file" || option == "--out" ||
         option == "--key-out" || option == "--iv-out";
}

// Overwrites the key's hex digits where the command line holds them, once
// they are copied. On Linux any local user reads a process's arguments
// (/proc/PID/cmdline, ps) from that process's memory: after this, they
// show x's. The digits could be read before, for an instant.
void HideKeyDigits(char* digits) {
  for (; *digits != '\0'; ++digits) *digits = 'x';
}

// One option at argv[*i], with its value if it takes one: after '=', or the
// next word (*i then moves on).
bool ParseOption(int argc, char** argv, int* i, Options* o, std::string* error) {
  const std::string word = argv[*i];
  if (word.rfind("--", 0) != 0) {
    *error = std::string("invalid option -- '") + word[1] + "'";
    return false;
  }
  Spelt spelt;
  if (!ResolveLongOption(word, &spelt, error)) return false;
  const std::string& arg = spelt.option;
  // --help and --version were answered before parsing began.
  if (arg == "--generate-key") {
    o->generate_key = true;
    return true;
  }
  if (!spelt.has_value && *i + 1 >= argc) {
    *error = "option '" + arg + "' requires an argument";
    return false;
  }
  const std::string value = spelt.has_value ? spelt.value : std::string(argv[++*i]);
  if (arg == "--key") HideKeyDigits(argv[*i] + (spelt.has_value ? word.find('=') + 1 : 0));
  if (NamesFile(arg) && value.empty()) {
    *error = "the file name of " + arg + " is empty";
    return false;
  }
  if (arg == "--block" || arg == "--key-size") return TakeSize(arg, value, o, error);
  if (arg == "--out") {
    o->output = value;
  } else if (arg == "--key-out") {
    o->key_out = value;
  } else if (arg == "--iv-out") {
    o->iv_out = value;
  } else {
    return TakeKeyOrVector(arg, value, o, error);
  }
  return true;
}

bool TakeInput(const std::string& arg, Options* o, std::string* error) {
  if (!o->input.empty()) {
    *error = "more than one input file";
    return false;
  }
  // An empty input means "none yet", both above and in ParseOptions, so an empty name cannot be
  // stored.
  if (arg.empty()) {
    *error = "the input file's name is empty";
    return false;
  }
  o->input = arg;
  return true;
}

// Which of key, vector and generated key the command has, and whether it
// fits the command.
bool CheckKeySources(const Options& o, std::string* error) {
  // The order matters: past the first two tests there is exactly one key source, and a generated
  // key implies encrypt.
  if (o.generate_key && (o.have_key || !o.encrypt())) {
    *error = "--generate-key is for encrypt, without --key";
  } else if (!o.generate_key && !o.have_key) {
    *error = "give the key with --key or --key-file (or --generate-key to encrypt)";
  } else if (o.encrypt() && o.have_iv) {
    *error = "encrypt draws a fresh random vector itself; --iv is for decrypt";
  } else if (!o.encrypt() && !o.have_iv) {
    *error = "decrypt needs the vector: --iv or --iv-file";
  } else if (!o.key_out.empty() && !o.generate_key) {
    *error = "--key-out writes a generated key: use it with --generate-key";
  } else if (!o.iv_out.empty() && !o.encrypt()) {
    *error = "--iv-out writes the vector that encrypt draws; decrypt reads one";
  } else {
    return true;
  }
  return false;
}

// Standard input and output carry the data only; the key and vector files
// are files of their own.
bool CheckFileNames(const Options& o, std::string* error) {
  const struct {
    const char* option;
    const std::string& name;
    bool written;
  } kFiles[] = {{"--key-file", o.key_file, false},
                {"--iv-file", o.iv_file, false},
                {"--key-out", o.key_out, true},
                {"--iv-out", o.iv_out, true}};
  for (const auto& f : kFiles) {
    if (IsStandardStream(f.name)) {
      *error = std::string(f.option) + " takes a file: standard input and output carry the data";
      return false;
    }
    // Compares spellings only: "k" and "./k" pass here and are left to CheckDistinctFiles. The
    // output must already have its default, so that in-place use is covered.
    if (f.written && !f.name.empty() && (f.name == o.input || f.name == o.output)) {
      *error = std::string(f.option) + " must name a file of its own, not the data's";
      return false;
    }
  }
  if (!o.key_out.empty() && o.key_out == o.iv_out) {
    *error = "--key-out and --iv-out must name two files";
    return false;
  }
  return true;
}

}  // namespace

bool ParseHex(const std::string& text, std::vector<std::uint8_t>* out) {
  // An odd length would make the loop read past the last digit. These refusals leave *out alone,
  // while a bad digit later leaves the bytes converted so far.
  if (text.empty() || text.size() % 2 != 0) return false;
  out->clear();
  out->reserve(text.size() / 2);  // no growth: a grown vector leaves an unwiped copy behind
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // For "4f", high is 4 and low is 15, giving 4 * 16 + 15 = 79.
    out->push_back(std::uint8_t(high << 4 | low));
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  if (FindInformationRequest(argc, argv, &o->command)) return true;
  if (!ParseCommand(argc, argv, o, error)) return false;
  bool files_only = false;  // after "--"
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!files_only && arg == "--") {
      files_only = true;
    } else if (files_only || arg.size() < 2 || arg[0] != '-') {
      // A lone "-" is shorter than two characters and so counts as a file name, as does a second
      // "--".
      if (!TakeInput(arg, o, error)) return false;
    } else if (!ParseOption(argc, argv, &i, o, error)) {
      return false;
    }
  }
  if (o->input.empty()) {
    *error = "no input file (give - to read standard input)";
    return false;
  }
  // Equal names are how in-place use is expressed; this must come before CheckFileNames, which
  // reads the output name.
  if (o->output.empty()) o->output = o->input;
  return CheckKeySources(*o, error) && CheckFileNames(*o, error);
}

bool CheckDistinctFiles(const Options& o,
                        const std::function<std::string(const std::string&)>& identify,
                        std::string* error) {
  // The two data entries must stay first: the pair loop below starts at index 2 to leave that pair
  // out, and so never meets a null option as kFiles[i].
  const struct {
    const char* option;  // nullptr: the data (the input, or --out)
    const std::string& name;
  } kFiles[] = {{nullptr, o.input},       {nullptr, o.output},      {"--key-file", o.key_file},
                {"--iv-file", o.iv_file}, {"--key-out", o.key_out}, {"--iv-out", o.iv_out}};
  constexpr std::size_t kCount = sizeof kFiles / sizeof kFiles[0];
  std::string identities[kCount];
  for (std::size_t i = 0; i < kCount; ++i)
    if (!kFiles[i].name.empty()) identities[i] = identify(kFiles[i].name);
  // The data's two names (input and --out) may be one file; no other pair.
  for (std::size_t i = 2; i < kCount; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // An empty identity matches nothing. It belongs to an option not given, or to a name without
      // an identity, such as a standard stream in FileIdentity.
      if (identities[i].empty() || identities[i] != identities[j]) continue;
      *error =
          kFiles[j].option == nullptr
              ? std::string(kFiles[i].option) + " must name a file of its own, not the data's"
              : std::string(kFiles[j].option) + " and " + kFiles[i].option + " must name two files";
      return false;
    }
  }
  return true;
}

bool CheckKeyAndVector(Options* o, std::string* error) {
  // Zero stands for no --key-size. A 24-byte key then sets 192; a generated key has no bytes to
  // measure yet and gets 256.
  if (o->key_bits == 0) {
    const std::size_t bytes = o->key.size();
    if (!o->generate_key && bytes != 16 && bytes != 24 && bytes != 32) {
      *error = "the key has " + std::to_string(bytes) +
               " bytes; give 16, 24 or 32 (a 128-, 192- or 256-bit key)";
      return false;
    }
    o->key_bits = o->generate_key ? 256 : int(bytes * 8);
  }
  // With --key-size 256 and a 16-byte key, 128 differs from 256, and the message asks for 256 / 8
  // = 32 bytes.
  if (!o->generate_key && o->key.size() * 8 != std::size_t(o->key_bits)) {
    *error = "the key has " + std::to_string(o->key.size()) + " bytes; a " +
             std::to_string(o->key_bits) + "-bit key needs " + std::to_string(o->key_bits / 8);
    return false;
  }
  // The vector is as long as a block, whatever the key size: 192-bit blocks need 24 bytes.
  if (o->have_iv && o->iv.size() * 8 != std::size_t(o->block_bits)) {
    *error = "the vector has " + std::to_string(o->iv.size()) + " bytes; " +
             std::to_string(o->block_bits) + "-bit blocks need " +
             std::to_string(o->block_bits / 8);
    return false;
  }
  return true;
}
