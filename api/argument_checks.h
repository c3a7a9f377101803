// The argument checks of the three calls, in the order in which they are
// made; the first that fails decides the code:
//   1. Nb is 4, 6 or 8                  ERR_BAD_BLOCK_SIZE
//   2. Nk is 4, 6 or 8                  ERR_BAD_KEY_SIZE
//   3. key has at most 32 characters    ERR_KEY_TOO_LONG
//   4. length is not 0                  ERR_BAD_LENGTH
//   5. length is whole blocks           the caller's code (encrypt: ERR_BAD_LENGTH,
//                                       decrypt: ERR_BAD_CIPHER_LENGTH)
//
// Portable C++ with no state: ZelLib.dll's bodies and the Linux build of
// zelcrypt, which makes the same calls in-process, both check through it, so
// the order and the codes cannot drift apart.
#ifndef ZELLIB_API_ARGUMENT_CHECKS_H
#define ZELLIB_API_ARGUMENT_CHECKS_H

#include <cstddef>
#include <cstdint>

#include "api/ZelLib.h"

namespace zel {

constexpr std::size_t kMaxKeyChars = 32;

// A block or key size in 32-bit words that the cipher takes.
constexpr bool IsValidWordCount(int words) {
  return words == 4 || words == 6 || words == 8;
}

// Checks 1 to 5; returns 0 when all pass, else the code of the first failure.
// `count_chars` counts the key's characters (the DLL: in the ANSI code page);
// it runs only after both size checks have passed, so a bad key pointer
// faults there and nowhere earlier.
inline std::uint32_t CheckArguments(int nb, int nk, const char* key, std::uint32_t length,
                                    std::uint32_t bad_blocks,
                                    std::size_t (*count_chars)(const char*)) {
  if (!IsValidWordCount(nb)) return ERR_BAD_BLOCK_SIZE;
  if (!IsValidWordCount(nk)) return ERR_BAD_KEY_SIZE;
  if (count_chars(key) > kMaxKeyChars) return ERR_KEY_TOO_LONG;
  if (length == 0) return ERR_BAD_LENGTH;
  if (length % (4u * std::uint32_t(nb)) != 0) return bad_blocks;
  return 0;
}

// The largest length that passes the checks for blocks of `nb` words (a
// valid size): the most whole blocks a 32-bit length holds.
constexpr std::uint32_t LargestLength(int nb) {
  return 0xFFFFFFFFu - 0xFFFFFFFFu % (4u * std::uint32_t(nb));
}

}  // namespace zel

#endif  // ZELLIB_API_ARGUMENT_CHECKS_H
