// The checks of the three calls, in the order in which they are made; the
// first that fails decides the code, and nothing before the vector's draw
// writes anything:
//   1. Nb is 4, 6 or 8                  ERR_BAD_BLOCK_SIZE
//   2. Nk is 4, 6 or 8                  ERR_BAD_KEY_SIZE
//   3. key has at most 32 characters    ERR_KEY_TOO_LONG (a bad key pointer
//                                       faults here: ERR_FATAL)
//   4. length is not 0                  ERR_BAD_LENGTH
//   5. length is whole blocks           the caller's code (encrypt: ERR_BAD_LENGTH,
//                                       decrypt: ERR_BAD_CIPHER_LENGTH)
//   6. no two buffers overlap where     ERR_FATAL when the pair includes the key
//      the call writes one of them      encryptKeys writes, else ERR_NOT_WRITABLE
//      (CheckOverlap, by address arithmetic alone)
// CheckCall runs 1 to 6 for a call; ZelLib.dll and zelcrypt both use it.
// then, in ZelLib.dll (api/bodies.cpp):
//   7. encrypt*: iv can be read, then written, and is not the module's own
//      (ERR_NOT_READABLE, ERR_NOT_WRITABLE); encryptKeys: its key buffer is
//      not the module's own (ERR_FATAL)
//   8. the vector is drawn into iv (and the key, for encryptKeys)
//   9. the engine is made if there is none, and the key schedule
//  10. data can be read, then written, and is not the module's own (the same
//      two codes; the vector and key of step 8 stay as drawn)
//  11. the CBC pass, the one step that writes data
// "The module's own" memory (api/own_memory.h) is its image and heap objects,
// the calling thread's stack below the caller's stack pointer (the call's
// arguments included), and its thread block.
//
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
// faults there and nowhere earlier. The length is 64-bit: zelcrypt checks a
// whole file it streams in chunks, which may exceed a call's 32 bits.
inline std::uint32_t CheckArguments(int nb, int nk, const char* key, std::uint64_t length,
                                    std::uint32_t bad_blocks,
                                    std::size_t (*count_chars)(const char*)) {
  if (!IsValidWordCount(nb)) return ERR_BAD_BLOCK_SIZE;
  if (!IsValidWordCount(nk)) return ERR_BAD_KEY_SIZE;
  if (count_chars(key) > kMaxKeyChars) return ERR_KEY_TOO_LONG;
  if (length == 0) return ERR_BAD_LENGTH;
  if (length % (4u * std::uint64_t(nb)) != 0) return bad_blocks;
  return 0;
}

// Step 6, right after checks 1 to 5 and before anything is probed or
// written. The buffers as the call uses them: `length` bytes of data
// (written), 4 * nb bytes of vector (written by encrypt and encryptKeys, read
// by decrypt), and the key: the 4 * nk bytes encryptKeys writes, or, read by
// the other two, its string with the zero after it and its 4 * nk key bytes,
// whichever is longer (a vector drawn over key bytes past the string would
// change the key before the schedule is made). A pair overlaps when any byte
// is in both; a range that would run past the end of memory ends there. Two
// buffers that are both only read (decrypt's key inside its vector) may
// overlap. Returns 0, or the code of the first overlapping pair, taken in
// this order: data and key, data and vector, vector and key.
inline bool RangesOverlap(const void* a, std::size_t a_size, const void* b, std::size_t b_size) {
  if (a_size == 0 || b_size == 0) return false;
  const std::uintptr_t a_first = reinterpret_cast<std::uintptr_t>(a);
  const std::uintptr_t b_first = reinterpret_cast<std::uintptr_t>(b);
  std::uintptr_t a_last = a_first + (a_size - 1), b_last = b_first + (b_size - 1);
  if (a_last < a_first) a_last = UINTPTR_MAX;
  if (b_last < b_first) b_last = UINTPTR_MAX;
  return a_first <= b_last && b_first <= a_last;
}

enum class KeyUse { kRead, kWritten };
enum class VectorUse { kRead, kWritten };

inline std::uint32_t CheckOverlap(const void* data, std::uint32_t length, const void* iv,
                                  VectorUse iv_use, int nb, const char* key, KeyUse key_use,
                                  int nk) {
  const std::size_t iv_bytes = 4u * std::size_t(nb);
  std::size_t key_bytes = 4u * std::size_t(nk);
  if (key_use == KeyUse::kRead) {
    std::size_t string_bytes = 0;  // counted as check 3 counted it: it ends before byte 65
    while (key[string_bytes] != 0) ++string_bytes;
    if (string_bytes + 1 > key_bytes) key_bytes = string_bytes + 1;
  }
  const std::uint32_t key_code = key_use == KeyUse::kWritten ? ERR_FATAL : ERR_NOT_WRITABLE;
  if (RangesOverlap(data, length, key, key_bytes)) return key_code;
  if (RangesOverlap(data, length, iv, iv_bytes)) return ERR_NOT_WRITABLE;
  if (iv_use == VectorUse::kWritten && RangesOverlap(iv, iv_bytes, key, key_bytes)) return key_code;
  return 0;
}

// The three calls, by what each writes besides its data: encrypt its vector,
// encryptKeys its vector and key, decrypt neither.
enum class Call { kEncrypt, kEncryptKeys, kDecrypt };

// Checks 1 to 6 for `call`, in their order: what ZelLib.dll's bodies and
// zelcrypt's calls both run first, so that the two cannot check differently.
// Arguments as the call takes them; `count_chars` as for CheckArguments.
// Returns 0, or the code of the first failure.
inline std::uint32_t CheckCall(Call call, const void* data, int nb, int nk, const void* iv,
                               const char* key, std::uint32_t length,
                               std::size_t (*count_chars)(const char*)) {
  const bool decrypting = call == Call::kDecrypt;
  if (std::uint32_t code = CheckArguments(
          nb, nk, key, length, decrypting ? ERR_BAD_CIPHER_LENGTH : ERR_BAD_LENGTH, count_chars))
    return code;
  return CheckOverlap(data, length, iv, decrypting ? VectorUse::kRead : VectorUse::kWritten, nb,
                      key, call == Call::kEncryptKeys ? KeyUse::kWritten : KeyUse::kRead, nk);
}

}  // namespace zel

#endif  // ZELLIB_API_ARGUMENT_CHECKS_H
