// The table path's key schedules: the key expansion of FIPS-197 5.2,
// generalised to 6- and 8-word blocks as in the Rijndael proposal, and the
// reverse schedule of the equivalent inverse cipher (FIPS-197 5.3.5), with
// SubWord and InvMixColumn looked up in the engine's own tables. Those
// lookups are indexed by key bytes: the table path is the reference
// engine, never the product's (cipher_path.h).

#include "cipher/cipher_tier.h"
#include "cipher/engine.h"
#include "cipher/key_expansion.h"
#include "cipher/words.h"

using zel::ByteOf;

void zel::TierEntries::TableSchedules(CAES& e, const std::uint8_t* key) {
  e.ExpandKey(key);
  e.MakeInverseSchedule();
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
