// see options.h

#include "tool/options.h"

#include <cstdlib>

#include "tool/file_io.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseBits(const std::string& text, int* bits) {
  if (text != "128" && text != "192" && text != "256") return false;
  *bits = std::atoi(text.c_str());
  return true;
}

}  // namespace

const char* Usage() {
  return "usage:\n"
         "  zelcrypt encrypt [--block BITS] [--key-size BITS]\n"
         "                   (--key HEX | --key-file FILE | --generate-key) [--out FILE] FILE\n"
         "  zelcrypt decrypt [--block BITS] [--key-size BITS] (--key HEX | --key-file FILE)\n"
         "                   (--iv HEX | --iv-file FILE) [--out FILE] FILE\n"
         "BITS is 128, 192 or 256; --block defaults to 128 (AES), --key-size to the key's length.\n"
         "Without --out, FILE is replaced. Its length must be a whole number of blocks:\n"
         "the format has no padding. encrypt prints the vector (and a generated key) in hex.\n";
}

bool ParseHex(const std::string& text, std::vector<std::uint8_t>* out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(std::uint8_t(high << 4 | low));
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  const std::string command = argv[1];
  if (command != "encrypt" && command != "decrypt") {
    *error = "unknown command '" + command + "' (use encrypt or decrypt)";
    return false;
  }
  o->encrypt = command == "encrypt";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--block") {
      if (!value(&v)) return false;
      if (!ParseBits(v, &o->block_bits)) {
        *error = "--block must be 128, 192 or 256, not '" + v + "'";
        return false;
      }
    } else if (arg == "--key-size") {
      if (!value(&v)) return false;
      if (!ParseBits(v, &o->key_bits)) {
        *error = "--key-size must be 128, 192 or 256, not '" + v + "'";
        return false;
      }
    } else if (arg == "--key" || arg == "--iv") {
      if (!value(&v)) return false;
      std::vector<std::uint8_t>* out = arg == "--key" ? &o->key : &o->iv;
      if (!ParseHex(v, out)) {
        *error = arg + " takes hex digits, two per byte";
        return false;
      }
      (arg == "--key" ? o->have_key : o->have_iv) = true;
    } else if (arg == "--key-file" || arg == "--iv-file") {
      if (!value(&v)) return false;
      std::vector<std::uint8_t>* out = arg == "--key-file" ? &o->key : &o->iv;
      if (!ReadWholeFile(v, out, error)) return false;
      (arg == "--key-file" ? o->have_key : o->have_iv) = true;
    } else if (arg == "--generate-key") {
      o->generate_key = true;
    } else if (arg == "--out") {
      if (!value(&o->output)) return false;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (o->input.empty()) {
      o->input = arg;
    } else {
      *error = "more than one input file";
      return false;
    }
  }
  if (o->input.empty()) {
    *error = "no input file";
    return false;
  }
  if (o->generate_key && (o->have_key || !o->encrypt)) {
    *error = "--generate-key is for encrypt, without --key";
    return false;
  }
  if (!o->generate_key && !o->have_key) {
    *error = "give the key with --key or --key-file (or --generate-key to encrypt)";
    return false;
  }
  if (o->encrypt && o->have_iv) {
    *error = "encrypt draws a fresh random vector itself; --iv is for decrypt";
    return false;
  }
  if (!o->encrypt && !o->have_iv) {
    *error = "decrypt needs the vector: --iv or --iv-file";
    return false;
  }
  if (o->key_bits == 0) {
    const std::size_t bytes = o->key.size();
    if (!o->generate_key && bytes != 16 && bytes != 24 && bytes != 32) {
      *error = "the key has " + std::to_string(bytes) +
               " bytes; give 16, 24 or 32 (a 128-, 192- or 256-bit key)";
      return false;
    }
    o->key_bits = o->generate_key ? 256 : int(bytes * 8);
  }
  if (!o->generate_key && o->key.size() * 8 != std::size_t(o->key_bits)) {
    *error = "the key has " + std::to_string(o->key.size()) + " bytes; a " +
             std::to_string(o->key_bits) + "-bit key needs " + std::to_string(o->key_bits / 8);
    return false;
  }
  if (o->have_iv && o->iv.size() * 8 != std::size_t(o->block_bits)) {
    *error = "the vector has " + std::to_string(o->iv.size()) + " bytes; " +
             std::to_string(o->block_bits) + "-bit blocks need " +
             std::to_string(o->block_bits / 8);
    return false;
  }
  return true;
}
