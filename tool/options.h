// The command line of zelcrypt.
//
//   zelcrypt encrypt [--block BITS] [--key-size BITS]
//                    (--key HEX | --key-file FILE | --generate-key [--key-out FILE])
//                    [--iv-out FILE] [--out FILE] FILE
//   zelcrypt decrypt [--block BITS] [--key-size BITS] (--key HEX | --key-file FILE)
//                    (--iv HEX | --iv-file FILE) [--out FILE] FILE
//   zelcrypt --help | --version
//
// Without --out the file is replaced in place; FILE "-" is standard input,
// and then, without --out, the result goes to standard output. Sizes are in
// bits: 128, 192 or 256. --key-size defaults to the length of the key given,
// or 256 with --generate-key; --block defaults to 128 (AES).
#ifndef ZELLIB_TOOL_OPTIONS_H
#define ZELLIB_TOOL_OPTIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class Command { kEncrypt, kDecrypt, kHelp, kVersion };

struct Options {
  Command command = Command::kEncrypt;
  int block_bits = 128;
  int key_bits = 0;  // 0: from the key
  bool generate_key = false;
  std::vector<std::uint8_t> key;  // raw key bytes, from --key or read from key_file
  std::vector<std::uint8_t> iv;   // raw vector bytes (decrypt), from --iv or iv_file
  bool have_key = false;          // --key or --key-file
  bool have_iv = false;           // --iv or --iv-file
  std::string key_file;           // empty: none
  std::string iv_file;            // empty: none
  std::string input;              // "-": standard input
  std::string output;             // "-": standard output; the input when replaced in place
  std::string key_out;            // empty: the generated key is printed
  std::string iv_out;             // empty: the vector is printed

  bool encrypt() const { return command == Command::kEncrypt; }
};

// Parses argv without reading any file; on failure returns false with a
// message for the user in `error`. --help (-h) or --version anywhere ask for
// that alone.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// Completes the options once the key and vector files have been read into
// `key` and `iv`: the key size from the key's length, and both lengths
// checked against the sizes. False with a message in `error`.
bool CheckKeyAndVector(Options* options, std::string* error);

// The files of one run, compared by what `identify` says of each name
// (FileIdentity in the tool; "" for standard input and output): the data,
// --out, --key-file, --iv-file, --key-out and --iv-out must be distinct
// files, except that --out may be the data (in place). False with a message
// in `error`, before anything is read or written.
bool CheckDistinctFiles(const Options& options,
                        const std::function<std::string(const std::string&)>& identify,
                        std::string* error);

// Parses hex digits (an even number, no separators); false if malformed.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>* out);

#endif  // ZELLIB_TOOL_OPTIONS_H
