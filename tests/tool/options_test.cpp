// zelcrypt's command line: what each form parses to, and the message of
// every usage error (the tool exits with 2 on each, before reading anything).

#include "tool/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kKey128 = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string kIv128 = "000102030405060708090a0b0c0d0e0f";

// Parses `args` (without the program's name); `after`, if given, receives
// the words as the parse left them in the command line.
bool Parse(const std::vector<std::string>& args, Options* o, std::string* error,
           std::vector<std::string>* after = nullptr) {
  std::vector<std::string> storage = args;
  storage.insert(storage.begin(), "zelcrypt");
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  const bool parsed = ParseOptions(int(storage.size()), argv.data(), o, error);
  if (after != nullptr) after->assign(storage.begin() + 1, storage.end());
  return parsed;
}

struct UsageCase {
  std::vector<std::string> args;
  const char* message;  // the start of the error
};

const UsageCase kUsageErrors[] = {
    {{}, "no command given"},
    {{"sign", "f"}, "unknown command 'sign'"},
    {{"--frobnicate"}, "unknown command '--frobnicate'"},
    {{"encrypt", "--key", kKey128}, "no input file"},
    {{"encrypt", "--frobnicate", "f"}, "unrecognized option '--frobnicate'"},
    {{"encrypt", "f", "--key"}, "option '--key' requires an argument"},
    {{"encrypt", "--block", "64", "--key", kKey128, "f"},
     "--block must be 128, 192 or 256, not '64'"},
    {{"encrypt", "--key-size", "255", "--key", kKey128, "f"}, "--key-size must be 128, 192 or 256"},
    {{"encrypt", "--key", "abc", "f"}, "--key takes hex digits, two per byte"},
    {{"decrypt", "--key", kKey128, "--iv", "0g", "f"}, "--iv takes hex digits"},
    {{"encrypt", "--key", kKey128, "a", "b"}, "more than one input file"},
    {{"encrypt", "--key", kKey128, ""}, "the input file's name is empty"},
    {{"encrypt", "--key", kKey128, "--key-file", "k", "f"}, "give the key once"},
    {{"decrypt", "--key", kKey128, "--iv", kIv128, "--iv-file", "v", "f"}, "give the vector once"},
    {{"decrypt", "--generate-key", "--iv", kIv128, "f"}, "--generate-key is for encrypt"},
    {{"encrypt", "--generate-key", "--key", kKey128, "f"}, "--generate-key is for encrypt"},
    {{"encrypt", "f"}, "give the key with --key or --key-file"},
    {{"encrypt", "--key", kKey128, "--iv", kIv128, "f"}, "encrypt draws a fresh random vector"},
    {{"decrypt", "--key", kKey128, "f"}, "decrypt needs the vector"},
    {{"encrypt", "--key", kKey128, "--key-out", "k", "f"}, "--key-out writes a generated key"},
    {{"decrypt", "--key", kKey128, "--iv", kIv128, "--iv-out", "v", "f"}, "--iv-out writes"},
    {{"encrypt", "--key-file", "-", "f"}, "--key-file takes a file"},
    {{"decrypt", "--key", kKey128, "--iv-file", "-", "f"}, "--iv-file takes a file"},
    {{"encrypt", "--generate-key", "--key-out", "-", "f"}, "--key-out takes a file"},
    {{"encrypt", "--generate-key", "--key-out", "f", "f"}, "--key-out must name a file of its own"},
    {{"encrypt", "--generate-key", "--key-out", "o", "--out", "o", "f"},
     "--key-out must name a file of its own"},
    {{"encrypt", "--key", kKey128, "--iv-out", "f", "f"}, "--iv-out must name a file of its own"},
    {{"encrypt", "--generate-key", "--key-out", "k", "--iv-out", "k", "f"},
     "--key-out and --iv-out must name two files"},
    // The GNU forms: abbreviations, values after '=', short options.
    {{"encrypt", "--ke", kKey128, "f"},
     "option '--ke' is ambiguous; possibilities: '--key-size' '--key' '--key-file' '--key-out'"},
    {{"decrypt", "--key", kKey128, "--i", kIv128, "f"},
     "option '--i' is ambiguous; possibilities: '--iv' '--iv-file' '--iv-out'"},
    {{"encrypt", "--key-", kKey128, "f"}, "option '--key-' is ambiguous"},
    {{"encrypt", "--generate-key=yes", "f"}, "option '--generate-key' doesn't allow an argument"},
    {{"encrypt", "--gen=", "f"}, "option '--generate-key' doesn't allow an argument"},
    {{"encrypt", "--key=" + kKey128, "--blocks=128", "f"}, "unrecognized option '--blocks=128'"},
    {{"encrypt", "--=128", "f"}, "unrecognized option '--=128'"},
    {{"encrypt", "--key=", "f"}, "--key takes hex digits, two per byte"},
    {{"encrypt", "--bl=", "--key", kKey128, "f"}, "--block must be 128, 192 or 256, not ''"},
    {{"encrypt", "--key", kKey128, "--out=", "f"}, "the file name of --out is empty"},
    {{"encrypt", "--key", kKey128, "--o", "", "f"}, "the file name of --out is empty"},
    {{"encrypt", "--key-f=", "f"}, "the file name of --key-file is empty"},
    {{"encrypt", "--generate-key", "--key-o=", "f"}, "the file name of --key-out is empty"},
    {{"encrypt", "--key", kKey128, "--iv-o=", "f"}, "the file name of --iv-out is empty"},
    {{"decrypt", "--key", kKey128, "--iv-f", "", "f"}, "the file name of --iv-file is empty"},
    {{"encrypt", "-k", kKey128, "f"}, "invalid option -- 'k'"},
    {{"encrypt", "f", "--out"}, "option '--out' requires an argument"},
};

TEST(Options, EveryUsageErrorHasItsMessage) {
  for (const UsageCase& c : kUsageErrors) {
    std::string joined;
    for (const std::string& a : c.args) joined += " [" + a + "]";
    SCOPED_TRACE(joined);
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &o, &error));
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error;
  }
}

TEST(Options, HelpAndVersionAnywhereBeforeTheEndOfOptions) {
  const struct {
    std::vector<std::string> args;
    Command expected;
  } kCases[] = {
      {{"--help"}, Command::kHelp},
      {{"-h"}, Command::kHelp},
      {{"--version"}, Command::kVersion},
      {{"encrypt", "--help"}, Command::kHelp},
      {{"decrypt", "--frobnicate", "--version"}, Command::kVersion},
      {{"--he"}, Command::kHelp},
      {{"encrypt", "--h"}, Command::kHelp},
      {{"--vers"}, Command::kVersion},
      {{"decrypt", "--key", kKey128, "--v"}, Command::kVersion},
      {{"encrypt", "--key", kKey128, "--", "--help"}, Command::kEncrypt},  // a file named --help
  };
  for (const auto& c : kCases) {
    Options o;
    std::string error;
    EXPECT_TRUE(Parse(c.args, &o, &error)) << error;
    EXPECT_EQ(int(o.command), int(c.expected)) << c.args.back();
  }
}

// Other users read a process's command line (on Linux, /proc/PID/cmdline):
// once parsed, the key's digits there are x's, in each form that gives the
// key, and whether or not the rest parses. Nothing else changes, not even
// a vector or a file named like the key.
TEST(Options, TheKeysDigitsLeaveTheCommandLineOnceParsed) {
  const std::string x32(32, 'x');
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  } kCases[] = {
      {{"encrypt", "--key", kKey128, "f"}, {"encrypt", "--key", x32, "f"}},
      {{"encrypt", "--key=" + kKey128, "f"}, {"encrypt", "--key=" + x32, "f"}},
      {{"decrypt", "--iv", kKey128, "--key", kKey128, "--out=" + kKey128, kKey128},
       {"decrypt", "--iv", kKey128, "--key", x32, "--out=" + kKey128, kKey128}},
      {{"encrypt", "--key-file", kKey128, "--", kKey128},
       {"encrypt", "--key-file", kKey128, "--", kKey128}},
      {{"encrypt", "--key", "not hex", "f"}, {"encrypt", "--key", "xxxxxxx", "f"}},
      {{"encrypt", "--key=" + kKey128, "--key", kKey128, "f"},
       {"encrypt", "--key=" + x32, "--key", x32, "f"}},
      {{"encrypt", "--key", kKey128, "--frob", "f"}, {"encrypt", "--key", x32, "--frob", "f"}},
  };
  for (const auto& c : kCases) {
    Options o;
    std::string error;
    std::vector<std::string> after;
    Parse(c.args, &o, &error, &after);
    EXPECT_EQ(after, c.shown) << error;
  }
}

// What a parse gave, in one line: the sizes, where the key and vector come
// from, and where the results go.
std::string Summary(const Options& o) {
  std::string key = std::to_string(o.key.size()) + " bytes";
  if (o.generate_key) key = "generated";
  if (!o.key_file.empty()) key = "file " + o.key_file;
  std::string iv = "none";
  if (o.have_iv) iv = o.iv_file.empty() ? "" : "file " + o.iv_file;
  for (std::uint8_t b : o.iv) iv += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
  return "block " + std::to_string(o.block_bits) + ", key-size " + std::to_string(o.key_bits) +
         ", key " + key + ", iv " + iv + ", out " + o.output + ", key-out '" + o.key_out +
         "', iv-out '" + o.iv_out + "'";
}

// Every option that takes a value takes it after '=' too, and every long
// option by an unambiguous prefix; a whole name wins over the longer names
// it begins (--key beside --key-size, --iv beside --iv-file).
TEST(Options, GnuFormsParseAsTheWholeOptions) {
  const std::string key256 = kKey128 + kKey128;
  const struct {
    std::vector<std::string> args;
    std::string parsed;
  } kCases[] = {
      {{"encrypt", "--key=" + kKey128, "f"},
       "block 128, key-size 0, key 16 bytes, iv none, out f, key-out '', iv-out ''"},
      {{"encrypt", "--block=256", "--key-size=128", "--key", kKey128, "--out=o", "f"},
       "block 256, key-size 128, key 16 bytes, iv none, out o, key-out '', iv-out ''"},
      {{"encrypt", "--bl", "192", "--key-s=256", "--key=" + key256, "--o", "o", "f"},
       "block 192, key-size 256, key 32 bytes, iv none, out o, key-out '', iv-out ''"},
      {{"encrypt", "--gen", "--key-o=k", "--iv-o", "v", "--out=-", "-"},
       "block 128, key-size 0, key generated, iv none, out -, key-out 'k', iv-out 'v'"},
      {{"decrypt", "--key-f=k", "--iv=" + kIv128, "f"},
       "block 128, key-size 0, key file k, iv " + kIv128 + ", out f, key-out '', iv-out ''"},
      {{"decrypt", "--key-fi", "k", "--iv-f", "v", "--", "--out=x"},
       "block 128, key-size 0, key file k, iv file v, out --out=x, key-out '', iv-out ''"},
      {{"decrypt", "--key", kKey128, "--iv=" + kIv128, "--out=a=b", "f"},
       "block 128, key-size 0, key 16 bytes, iv " + kIv128 + ", out a=b, key-out '', iv-out ''"},
  };
  for (const auto& c : kCases) {
    std::string joined;
    for (const std::string& a : c.args) joined += " [" + a + "]";
    SCOPED_TRACE(joined);
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
    EXPECT_EQ(Summary(o), c.parsed);
  }
}

// Where the data comes from and goes to: in place, another file, or the
// standard streams; "-" alone is a file name, "--" ends the options.
TEST(Options, TheDataGoesWhereTheCommandLineSays) {
  const struct {
    std::vector<std::string> tail;  // after "encrypt --key <key>"
    const char* input;
    const char* output;
  } kCases[] = {
      {{"report.bin"}, "report.bin", "report.bin"},
      {{"--out", "report.enc", "report.bin"}, "report.bin", "report.enc"},
      {{"-"}, "-", "-"},
      {{"-", "--out", "data.enc"}, "-", "data.enc"},
      {{"--out", "-", "report.bin"}, "report.bin", "-"},
      {{"--", "-x"}, "-x", "-x"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"encrypt", "--key", kKey128};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(args, &o, &error)) << error;
    EXPECT_EQ(o.input, c.input);
    EXPECT_EQ(o.output, c.output);
  }
}

TEST(Options, KeyAndVectorFilesAreNamedNotRead) {
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"decrypt", "--block", "256", "--key-file", "/nonexistent/k", "--iv-file",
                     "/nonexistent/v", "f"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.key_file, "/nonexistent/k");
  EXPECT_EQ(o.iv_file, "/nonexistent/v");
  EXPECT_TRUE(o.have_key && o.have_iv);
  EXPECT_TRUE(o.key.empty() && o.iv.empty());
  EXPECT_EQ(o.block_bits, 256);
}

TEST(Options, GeneratedKeyWithItsFiles) {
  Options o;
  std::string error;
  ASSERT_TRUE(Parse(
      {"encrypt", "--generate-key", "--key-size", "192", "--key-out", "k", "--iv-out", "v", "-"},
      &o, &error))
      << error;
  EXPECT_TRUE(o.generate_key);
  EXPECT_EQ(o.key_out, "k");
  EXPECT_EQ(o.iv_out, "v");
  ASSERT_TRUE(CheckKeyAndVector(&o, &error)) << error;
  EXPECT_EQ(o.key_bits, 192);
}

// The sizes once the key and vector are known.
TEST(Options, KeyAndVectorLengthsAgainstTheSizes) {
  const struct {
    std::vector<std::string> args;
    const char* message;  // nullptr: accepted
    int key_bits;
  } kCases[] = {
      {{"encrypt", "--key", "00", "f"},
       "the key has 1 bytes; give 16, 24 or 32 (a 128-, 192- or 256-bit key)",
       0},
      {{"encrypt", "--key", kKey128 + kKey128.substr(0, 16), "f"}, nullptr, 192},
      {{"encrypt", "--key", kKey128, "--key-size", "256", "f"},
       "the key has 16 bytes; a 256-bit key needs 32",
       0},
      {{"encrypt", "--generate-key", "f"}, nullptr, 256},
      {{"decrypt", "--block", "256", "--key", kKey128, "--iv", kIv128, "f"},
       "the vector has 16 bytes; 256-bit blocks need 32",
       0},
      {{"decrypt", "--block", "192", "--key", kKey128, "--iv", kIv128 + kIv128.substr(0, 16), "f"},
       nullptr,
       128},
  };
  for (const auto& c : kCases) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
    const bool accepted = CheckKeyAndVector(&o, &error);
    if (c.message == nullptr) {
      EXPECT_TRUE(accepted) << error;
      EXPECT_EQ(o.key_bits, c.key_bits);
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_EQ(error, c.message);
    }
  }
}

// The files of a run by their identity: here each name's first letter, so
// that "k" and "k2" stand for two names of one file (another spelling, a
// link); "-" is a stream, which has none.
TEST(Options, EveryFileOfARunIsAFileOfItsOwn) {
  const auto identify = [](const std::string& name) {
    return name == "-" ? std::string() : name.substr(0, 1);
  };
  const struct {
    std::vector<std::string> args;
    const char* message;  // nullptr: accepted
  } kCases[] = {
      {{"encrypt", "--key-file", "k", "f"}, nullptr},
      {{"encrypt", "--key-file", "k", "--out", "f2", "f"}, nullptr},  // in place
      {{"encrypt", "--key-file", "k", "--out", "-", "-"}, nullptr},
      {{"encrypt", "--key-file", "k", "--out", "k2", "f"},
       "--key-file must name a file of its own, not the data's"},
      {{"encrypt", "--key-file", "f2", "f"},
       "--key-file must name a file of its own, not the data's"},
      {{"decrypt", "--key", kKey128, "--iv-file", "o2", "--out", "o", "f"},
       "--iv-file must name a file of its own, not the data's"},
      {{"decrypt", "--key-file", "k", "--iv-file", "k2", "f"},
       "--key-file and --iv-file must name two files"},
      {{"encrypt", "--generate-key", "--key-out", "o2", "--out", "o", "f"},
       "--key-out must name a file of its own, not the data's"},
      {{"encrypt", "--key", kKey128, "--iv-out", "f2", "f"},
       "--iv-out must name a file of its own, not the data's"},
      {{"encrypt", "--generate-key", "--key-out", "k", "--iv-out", "k2", "f"},
       "--key-out and --iv-out must name two files"},
      {{"encrypt", "--generate-key", "--key-out", "k", "--iv-out", "v", "-"}, nullptr},
  };
  for (const auto& c : kCases) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
    const bool accepted = CheckDistinctFiles(o, identify, &error);
    if (c.message == nullptr) {
      EXPECT_TRUE(accepted) << error;
    } else {
      EXPECT_FALSE(accepted) << c.message;
      EXPECT_EQ(error, c.message);
    }
  }
}

}  // namespace
