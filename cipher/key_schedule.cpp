// CAES key schedules: the key expansion of FIPS-197 5.2, generalised to 6- and
// 8-word blocks as in the Rijndael proposal, and the reverse schedule of the
// equivalent inverse cipher (FIPS-197 5.3.5).

#include <cstring>

#include "cipher/cipher_path.h"
#include "cipher/engine.h"
#include "cipher/key_expansion.h"
#include "cipher/secure_zero.h"
#include "cipher/vector_wipe.h"
#include "cipher/words.h"

using zel::ByteOf;

void CAES::MakeKey(std::int32_t block_words, std::int32_t key_words, const std::uint8_t* key) {
  nk = key_words;
  nb = block_words;
  nr = (nb < nk ? nk : nb) + 6;
  MakeShiftTables();
  path = std::intptr_t(zel::ActiveCipherPath());
  if (path != std::intptr_t(zel::CipherPath::kTable)) {
    ExpandKeyAesni(key);
    MakeInverseScheduleAesni();
  } else {
    ExpandKey(key);
    MakeInverseSchedule();
    // The compiler may carry key words through vector registers here (SSE2
    // is the x86-64 baseline); they are zeroed as the hardware schedule
    // zeroes its own. A fault later in the call would otherwise hold them in
    // its saved context, which an unwind to a host's frame restores there.
    zel::WipeXmmRegisters();
  }
}

void CAES::Clear() {
  // One wipe over the key part, which runs from nk to the end of chain_prev
  // (engine.h), and the path. SecureZero's stores are kept: Clear is also
  // the destructor's first step, where plain stores would be dead.
  unsigned char* begin = reinterpret_cast<unsigned char*>(&nk);
  unsigned char* end = reinterpret_cast<unsigned char*>(chain_prev + kMaxBlockWords);
  zel::SecureZero(begin, std::size_t(end - begin));
  zel::SecureZero(&path, sizeof path);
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

std::uint32_t CAES::SubWord(std::uint32_t w) const {
  return std::uint32_t(sbox[ByteOf(w, 0)]) | std::uint32_t(sbox[ByteOf(w, 1)]) << 8 |
         std::uint32_t(sbox[ByteOf(w, 2)]) << 16 | std::uint32_t(sbox[ByteOf(w, 3)]) << 24;
}

void CAES::ExpandKey(const std::uint8_t* key) {
  zel::ExpandKeyWords(nb, nk, nr, key, round_const, enc_key,
                      [this](std::uint32_t w) { return SubWord(w); });
}

void CAES::MakeInverseSchedule() {
  zel::MakeReverseWords(nb, nr, enc_key, dec_key,
                        [this](const std::uint32_t* from, std::uint32_t* to) {
                          for (int j = 0; j < nb; ++j) to[j] = InvMixColumn(from[j]);
                        });
}

// FIPS-197 5.3.3 on one column. InvMixColumns is linear, so the image of
// a column is the XOR of the images of its four bytes; dec_table[sbox[b]]
// is the image of a column holding b in row 0 (the S-boxes cancel), and the
// other rows' images are that word rotated, as in the rounds.
std::uint32_t CAES::InvMixColumn(std::uint32_t w) const {
  return dec_table[sbox[ByteOf(w, 0)]] ^ zel::RotL(dec_table[sbox[ByteOf(w, 1)]], 8) ^
         zel::RotL(dec_table[sbox[ByteOf(w, 2)]], 16) ^
         zel::RotL(dec_table[sbox[ByteOf(w, 3)]], 24);
}
