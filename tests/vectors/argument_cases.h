// The argument checks of the three calls as a table of cases, shared by
// the tests of ZelLib.dll and of the Linux tool's in-process calls, which
// must check in the same order with the same codes: block size, key size,
// key length, length 0, whole blocks. Each row is arranged so that only its
// check can decide.
#ifndef ZELLIB_TESTS_ARGUMENT_CASES_H
#define ZELLIB_TESTS_ARGUMENT_CASES_H

#include <cstdint>
#include <string>

#include "api/ZelLib.h"

namespace zel_test {

enum class Op { kEncrypt, kEncryptKeys, kDecrypt };

inline const char* Name(Op op) {
  return op == Op::kEncrypt ? "encrypt" : op == Op::kEncryptKeys ? "encryptKeys" : "decrypt";
}

struct ArgumentCase {
  const char* what;
  Op op;
  int nb, nk;
  std::string key;
  std::uint32_t length;
  std::uint32_t expected;  // 0: the call succeeds
};

inline const ArgumentCase kArgumentCases[] = {
    {"Nb 5, length 0: size first", Op::kEncrypt, 5, 4, "key", 0, ERR_BAD_BLOCK_SIZE},
    {"Nb 0", Op::kDecrypt, 0, 4, "key", 16, ERR_BAD_BLOCK_SIZE},
    {"Nb -4", Op::kEncryptKeys, -4, 4, "", 16, ERR_BAD_BLOCK_SIZE},
    {"Nb 7, Nk 5: block first", Op::kDecrypt, 7, 5, "key", 16, ERR_BAD_BLOCK_SIZE},
    {"Nk 5, 40-char key: key size first", Op::kEncrypt, 4, 5, std::string(40, 'x'), 16,
     ERR_BAD_KEY_SIZE},
    {"Nk 0", Op::kEncryptKeys, 4, 0, "", 16, ERR_BAD_KEY_SIZE},
    {"Nk 16", Op::kDecrypt, 4, 16, "key", 16, ERR_BAD_KEY_SIZE},
    {"33-char key, length 0: key first", Op::kEncrypt, 4, 4, std::string(33, 'k'), 0,
     ERR_KEY_TOO_LONG},
    {"33-char key", Op::kDecrypt, 4, 4, std::string(33, 'k'), 16, ERR_KEY_TOO_LONG},
    {"33-char key in the buffer", Op::kEncryptKeys, 4, 4, std::string(33, 'k'), 16,
     ERR_KEY_TOO_LONG},
    {"32-char key passes", Op::kEncrypt, 4, 8, std::string(32, 'k'), 16, 0},
    {"32-char key passes", Op::kDecrypt, 8, 8, std::string(32, 'k'), 32, 0},
    {"length 0", Op::kEncrypt, 4, 4, "key", 0, ERR_BAD_LENGTH},
    {"length 0", Op::kEncryptKeys, 4, 4, "", 0, ERR_BAD_LENGTH},
    {"length 0", Op::kDecrypt, 4, 4, "key", 0, ERR_BAD_LENGTH},
    {"length 40, Nb 4", Op::kEncrypt, 4, 4, "key", 40, ERR_BAD_LENGTH},
    {"length 40, Nb 4", Op::kEncryptKeys, 4, 4, "", 40, ERR_BAD_LENGTH},
    {"length 40, Nb 4", Op::kDecrypt, 4, 4, "key", 40, ERR_BAD_CIPHER_LENGTH},
    {"length 16, Nb 8", Op::kDecrypt, 8, 4, "key", 16, ERR_BAD_CIPHER_LENGTH},
    {"length 48, Nb 6: two blocks", Op::kEncrypt, 6, 6, "key", 48, 0},
    {"length 48, Nb 6: two blocks", Op::kDecrypt, 6, 4, "key", 48, 0},
    {"zero-filled key buffer", Op::kEncryptKeys, 8, 8, "", 64, 0},
};

}  // namespace zel_test

#endif  // ZELLIB_TESTS_ARGUMENT_CASES_H
