// CAES's key part and buffer operations, over the tier MakeKey chose: the
// sizes and ShiftRows' tables here, the schedules and the CBC pass the
// tier's (cipher_tier.h). Every buffer operation ends with Clear.

#include "cipher/engine.h"

#include <cstring>

#include "cipher/cipher_path.h"
#include "cipher/cipher_tier.h"
#include "cipher/secure_zero.h"
#include "cipher/words.h"

void CAES::MakeKey(std::int32_t block_words, std::int32_t key_words, const std::uint8_t* key) {
  nk = key_words;
  nb = block_words;
  nr = (nb < nk ? nk : nb) + 6;
  MakeShiftTables();
  tier = &zel::ActiveCipherTier();
  tier->make_schedules(*this, key);
  tier->wipe_registers();
}

void CAES::Clear() {
  // One wipe over the key part, which runs from nk to the end of chain_prev
  // (engine.h), and the tier. SecureZero's stores are kept: Clear is also
  // the destructor's first step, where plain stores would be dead.
  unsigned char* begin = reinterpret_cast<unsigned char*>(&nk);
  unsigned char* end = reinterpret_cast<unsigned char*>(chain_prev + kMaxBlockWords);
  zel::SecureZero(begin, std::size_t(end - begin));
  zel::SecureZero(&tier, sizeof tier);
}

namespace {

// ShiftRows as a lookup: entry j names, for rows 1 to 3, the column whose byte
// moves into column j. Rows rotate left by C1..C3 when encrypting and right
// when decrypting (zel::RowOffset; 8-word blocks shift rows 2 and 3
// further). Made at compile time for each block size; entries past nb are
// zero.
struct ShiftTables {
  std::uint8_t forward[8][3];
  std::uint8_t reverse[8][3];
};

constexpr ShiftTables ShiftTablesFor(int nb) {
  ShiftTables t{};
  for (int j = 0; j < nb; ++j) {
    for (int r = 0; r < 3; ++r) {
      const int offset = zel::RowOffset(nb, r + 1);
      t.forward[j][r] = std::uint8_t((j + offset) % nb);
      t.reverse[j][r] = std::uint8_t((j - offset + nb) % nb);
    }
  }
  return t;
}

constexpr ShiftTables kShiftTables[3] = {ShiftTablesFor(4), ShiftTablesFor(6), ShiftTablesFor(8)};

}  // namespace

void CAES::MakeShiftTables() {
  const ShiftTables& tables = kShiftTables[(nb - 4) / 2];
  static_assert(sizeof enc_shift == sizeof tables.forward, "one entry per block column");
  std::memcpy(enc_shift, tables.forward, sizeof enc_shift);
  std::memcpy(dec_shift, tables.reverse, sizeof dec_shift);
}

std::int32_t CAES::EncryptCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  return RunCBC(iv, data, length, true);
}

std::int32_t CAES::DecryptCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  return RunCBC(iv, data, length, false);
}

// Without a key (nb == 0) there is no block to count in, and no tier;
// either way the key part is cleared before the result. The tier is the
// one MakeKey chose.
std::int32_t CAES::RunCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                          bool encrypting) {
  const std::uint32_t block_bytes = 4u * std::uint32_t(nb);
  if (block_bytes == 0 || length % block_bytes != 0) {
    Clear();
    return 0;
  }
  (encrypting ? tier->encrypt_cbc : tier->decrypt_cbc)(*this, iv, data, length);
  tier->wipe_registers();
  Clear();
  return 1;
}
