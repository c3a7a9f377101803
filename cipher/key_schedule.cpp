// CAES key schedules: the key expansion of FIPS-197 5.2, generalised to 6- and
// 8-word blocks as in the Rijndael proposal, and the reverse schedule of the
// equivalent inverse cipher (FIPS-197 5.3.5).

#include "cipher/cipher_path.h"
#include "cipher/engine.h"
#include "cipher/secure_zero.h"
#include "cipher/words.h"

using zel::ByteOf;
using zel::RotR;

void CAES::MakeKey(std::int32_t block_words, std::int32_t key_words, const std::uint8_t* key) {
  nk = key_words;
  nb = block_words;
  nr = (nb < nk ? nk : nb) + 6;
  MakeShiftTables();
  if (zel::ActiveCipherPath() == zel::CipherPath::kAesni) {
    ExpandKeyAesni(key);
    MakeInverseScheduleAesni();
  } else {
    ExpandKey(key);
    MakeInverseSchedule();
  }
}

void CAES::Clear() {
  // Volatile stores throughout: Clear is also the destructor's first step,
  // where plain stores to the sizes would be dead and could be dropped.
  zel::SecureZero(&nk, sizeof nk);
  zel::SecureZero(&nb, sizeof nb);
  zel::SecureZero(&nr, sizeof nr);
  zel::SecureZero(enc_shift, sizeof enc_shift);
  zel::SecureZero(dec_shift, sizeof dec_shift);
  zel::SecureZero(enc_key, sizeof enc_key);
  zel::SecureZero(dec_key, sizeof dec_key);
  zel::SecureZero(chain, sizeof chain);
  zel::SecureZero(chain_prev, sizeof chain_prev);
}

// ShiftRows as a lookup: entry j names, for rows 1 to 3, the column whose byte
// moves into column j. Rows rotate left by C1..C3 when encrypting and right
// when decrypting; 8-word blocks use the wider offsets (1, 3, 4). The column
// is reduced modulo nb by one conditional step (a division for each of the
// 48 entries would cost more than the rest of the key setup).
void CAES::MakeShiftTables() {
  const int offsets[3] = {1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};
  for (int j = 0; j < nb; ++j) {
    for (int r = 0; r < 3; ++r) {
      const int forward = j + offsets[r], reverse = j - offsets[r];
      enc_shift[j][r] = std::uint8_t(forward >= nb ? forward - nb : forward);
      dec_shift[j][r] = std::uint8_t(reverse < 0 ? reverse + nb : reverse);
    }
  }
}

std::uint32_t CAES::SubWord(std::uint32_t w) const {
  return std::uint32_t(sbox[ByteOf(w, 0)]) | std::uint32_t(sbox[ByteOf(w, 1)]) << 8 |
         std::uint32_t(sbox[ByteOf(w, 2)]) << 16 | std::uint32_t(sbox[ByteOf(w, 3)]) << 24;
}

// Fills exactly (nr + 1) * nb words, stopping in the middle of a group when
// the schedule is complete. RotWord is a right rotation by 8 in this byte
// order; 8-word keys get the extra SubWord at the middle of each group.
void CAES::ExpandKey(const std::uint8_t* key) {
  for (int i = 0; i < nk; ++i) enc_key[i] = zel::LoadWord(key + 4 * i);

  const int total = (nr + 1) * nb;
  for (int i = nk, group = 0; i < total; i += nk, ++group) {
    enc_key[i] = SubWord(RotR(enc_key[i - 1], 8)) ^ enc_key[i - nk] ^ round_const[group];
    for (int j = 1; j < nk && i + j < total; ++j) {
      const std::uint32_t previous = enc_key[i + j - 1];
      enc_key[i + j] = enc_key[i + j - nk] ^ (nk > 6 && j == 4 ? SubWord(previous) : previous);
    }
  }
}

// Round k of dec_key is round nr-k of enc_key; the middle rounds pass through
// InvMixColumns so that decryption can use the same round structure.
void CAES::MakeInverseSchedule() {
  for (int j = 0; j < nb; ++j) {
    dec_key[j] = enc_key[nr * nb + j];
    dec_key[nr * nb + j] = enc_key[j];
  }
  for (int k = 1; k < nr; ++k) {
    for (int j = 0; j < nb; ++j) dec_key[k * nb + j] = InvMixColumn(enc_key[(nr - k) * nb + j]);
  }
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
