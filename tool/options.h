// The command line of zelcrypt.
//
//   zelcrypt encrypt [--block BITS] [--key-size BITS]
//                    (--key HEX | --key-file FILE | --generate-key) [--out FILE] FILE
//   zelcrypt decrypt [--block BITS] [--key-size BITS] (--key HEX | --key-file FILE)
//                    (--iv HEX | --iv-file FILE) [--out FILE] FILE
//
// Without --out the file is replaced in place. Sizes are in bits: 128, 192
// or 256. --key-size defaults to the length of the key given, or 256 with
// --generate-key; --block defaults to 128 (AES).
#ifndef ZELLIB_TOOL_OPTIONS_H
#define ZELLIB_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

struct Options {
  bool encrypt = true;
  int block_bits = 128;
  int key_bits = 0;  // 0: from the key
  bool generate_key = false;
  std::vector<std::uint8_t> key;  // raw key bytes
  std::vector<std::uint8_t> iv;   // raw vector bytes (decrypt)
  bool have_key = false;
  bool have_iv = false;
  std::string input;
  std::string output;  // empty: in place
};

// Parses argv; on failure returns false with a message for the user in
// `error`. Reads --key-file and --iv-file.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The usage text.
const char* Usage();

// Parses hex digits (an even number, no separators); false if malformed.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>* out);

#endif  // ZELLIB_TOOL_OPTIONS_H
