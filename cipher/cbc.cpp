// CAES block rounds and CBC over a buffer (NIST SP 800-38A, 6.2), in place.

#include "cipher/engine.h"
#include "cipher/secure_zero.h"
#include "cipher/words.h"

using zel::ByteOf;
using zel::RotL;

namespace {

// One direction's tables, as the round function needs them.
struct RoundTables {
  const std::uint32_t* round_table;  // SubBytes + MixColumns for row 0
  const std::uint8_t* final_box;     // S-box of the last round
  const std::uint8_t (*shift)[3];    // ShiftRows as source columns
  const std::uint32_t* schedule;     // round keys, nb words per round
};

// Rounds 1 to nr-1 (SubBytes, ShiftRows, MixColumns by lookup, rows 1-3 using
// the row-0 entry rotated; then AddRoundKey) and the last round without
// MixColumns. `a` holds the state after the first AddRoundKey; the two
// buffers alternate, and the one holding the result is returned.
std::uint32_t* RunRounds(const RoundTables& t, int nb, int nr, std::uint32_t* a, std::uint32_t* b) {
  std::uint32_t* src = a;
  std::uint32_t* dst = b;
  for (int k = 1; k < nr; ++k) {
    const std::uint32_t* round_key = t.schedule + k * nb;
    for (int j = 0; j < nb; ++j) {
      const std::uint8_t* s = t.shift[j];
      dst[j] = t.round_table[ByteOf(src[j], 0)] ^ RotL(t.round_table[ByteOf(src[s[0]], 1)], 8) ^
               RotL(t.round_table[ByteOf(src[s[1]], 2)], 16) ^
               RotL(t.round_table[ByteOf(src[s[2]], 3)], 24) ^ round_key[j];
    }
    std::uint32_t* swap = src;
    src = dst;
    dst = swap;
  }
  const std::uint32_t* last_key = t.schedule + nr * nb;
  for (int j = 0; j < nb; ++j) {
    const std::uint8_t* s = t.shift[j];
    dst[j] = (std::uint32_t(t.final_box[ByteOf(src[j], 0)]) |
              std::uint32_t(t.final_box[ByteOf(src[s[0]], 1)]) << 8 |
              std::uint32_t(t.final_box[ByteOf(src[s[1]], 2)]) << 16 |
              std::uint32_t(t.final_box[ByteOf(src[s[2]], 3)]) << 24) ^
             last_key[j];
  }
  return dst;
}

}  // namespace

std::int32_t CAES::EncryptCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  return RunCBC(iv, data, length, &CAES::EncryptBlock);
}

std::int32_t CAES::DecryptCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  return RunCBC(iv, data, length, &CAES::DecryptBlock);
}

// A buffer is a whole number of blocks of a key that has been made (without a
// key, nb is 0 and there is no block to count in). Key material is cleared on
// both paths.
std::int32_t CAES::RunCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                          void (CAES::*block_op)(std::uint8_t*, std::uint32_t)) {
  const std::uint32_t block_bytes = 4u * std::uint32_t(nb);
  if (block_bytes == 0 || length % block_bytes != 0) {
    Clear();
    return 0;
  }
  for (int k = 0; k < nb; ++k) chain[k] = zel::LoadWord(iv + 4 * k);
  for (std::uint32_t offset = 0; offset < length; offset += block_bytes) (this->*block_op)(data, offset);
  Clear();
  return 1;
}

// CBC encryption: the plaintext block is XORed with the previous ciphertext
// (the vector, first) before the cipher; the result is the next chain value.
void CAES::EncryptBlock(std::uint8_t* data, std::uint32_t offset) {
  std::uint32_t a[kMaxBlockWords];
  std::uint32_t b[kMaxBlockWords];
  std::uint8_t* block = data + offset;

  for (int j = 0; j < nb; ++j) a[j] = zel::LoadWord(block + 4 * j) ^ chain[j] ^ enc_key[j];
  const std::uint32_t* out = RunRounds({enc_table, sbox, enc_shift, enc_key}, nb, nr, a, b);
  for (int j = 0; j < nb; ++j) {
    zel::StoreWord(block + 4 * j, out[j]);
    chain[j] = out[j];
  }
  zel::SecureZero(a, sizeof(std::uint32_t) * std::size_t(nb));
  zel::SecureZero(b, sizeof(std::uint32_t) * std::size_t(nb));
}

// The equivalent inverse cipher (FIPS-197 5.3.5). The ciphertext is saved as
// the next chain value before the block is overwritten, which is what makes
// in-place decryption chain correctly.
void CAES::DecryptBlock(std::uint8_t* data, std::uint32_t offset) {
  std::uint32_t a[kMaxBlockWords];
  std::uint32_t b[kMaxBlockWords];
  std::uint8_t* block = data + offset;

  for (int j = 0; j < nb; ++j) {
    const std::uint32_t c = zel::LoadWord(block + 4 * j);
    chain_prev[j] = chain[j];
    chain[j] = c;
    a[j] = c ^ dec_key[j];
  }
  const std::uint32_t* out = RunRounds({dec_table, inv_sbox, dec_shift, dec_key}, nb, nr, a, b);
  for (int j = 0; j < nb; ++j) zel::StoreWord(block + 4 * j, out[j] ^ chain_prev[j]);
  zel::SecureZero(a, sizeof(std::uint32_t) * std::size_t(nb));
  zel::SecureZero(b, sizeof(std::uint32_t) * std::size_t(nb));
}
