// CAES construction and destruction: every constant table is computed from
// the powers of the generator 3 in GF(2^8), none is pasted in.

#include "cipher/engine.h"
#include "cipher/secure_zero.h"
#include "cipher/words.h"

using zel::XTime;

namespace {

std::uint8_t RotL8(std::uint8_t b, int n) {
  return std::uint8_t((b << n) | (b >> (8 - n)));
}

}  // namespace

CAES::CAES() {
  // The InvMixColumns coefficients come first: MakeRoundTables reads them.
  inv_mix_coef[0] = 0x0B;
  inv_mix_coef[1] = 0x0D;
  inv_mix_coef[2] = 0x09;
  inv_mix_coef[3] = 0x0E;
  MakeTables();
  Clear();
}

CAES::~CAES() {
  Clear();
  zel::SecureZero(inv_mix_coef, sizeof inv_mix_coef);
  zel::SecureZero(sbox, sizeof sbox);
  zel::SecureZero(inv_sbox, sizeof inv_sbox);
  zel::SecureZero(pow_tab, sizeof pow_tab);
  zel::SecureZero(log_tab, sizeof log_tab);
  zel::SecureZero(enc_table, sizeof enc_table);
  zel::SecureZero(dec_table, sizeof dec_table);
  zel::SecureZero(round_const, sizeof round_const);
}

void CAES::MakeTables() {
  MakePowerAndLogTables();
  MakeSBoxes();
  MakeRoundConstants();
  MakeRoundTables();
}

// pow_tab[i] = 3^i; log_tab inverts it. 3^255 = 1, so the last step sets
// log_tab[1] to 255; log_tab[0] is never used in a product.
void CAES::MakePowerAndLogTables() {
  log_tab[0] = 0;
  log_tab[1] = 0;
  pow_tab[0] = 1;
  pow_tab[1] = 3;
  log_tab[3] = 1;
  for (int i = 2; i < 256; ++i) {
    const std::uint8_t p = pow_tab[i - 1];
    pow_tab[i] = std::uint8_t(XTime(p) ^ p);
    log_tab[pow_tab[i]] = std::uint8_t(i);
  }
}

// FIPS-197 5.1.1: the multiplicative inverse followed by the affine map.
void CAES::MakeSBoxes() {
  sbox[0] = 0x63;
  inv_sbox[0x63] = 0;
  for (int i = 1; i < 256; ++i) {
    const std::uint8_t x = pow_tab[255 - log_tab[i]];
    const std::uint8_t s =
        std::uint8_t(x ^ RotL8(x, 1) ^ RotL8(x, 2) ^ RotL8(x, 3) ^ RotL8(x, 4) ^ 0x63);
    sbox[i] = s;
    inv_sbox[s] = std::uint8_t(i);
  }
}

// round_const[k] = x^k in GF(2^8): 01, 02, 04, ..., 80, 1b, 36, ...
void CAES::MakeRoundConstants() {
  std::uint8_t r = 1;
  for (int k = 0; k < kRoundConstants; ++k) {
    round_const[k] = r;
    r = XTime(r);
  }
}

// enc_table[x] is the MixColumns image of a column holding S(x) in row 0 and
// zeros elsewhere (bytes 2s, s, s, 3s); dec_table[x] the InvMixColumns image of
// a column holding S^-1(x) in row 0 (bytes 0e.t, 09.t, 0d.t, 0b.t). The other
// rows' images are the same words rotated, so one table serves all four.
void CAES::MakeRoundTables() {
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = sbox[x];
    const std::uint8_t s2 = XTime(s);
    const std::uint8_t s3 = std::uint8_t(s2 ^ s);
    enc_table[x] = std::uint32_t(s3) << 24 | std::uint32_t(s) << 16 | std::uint32_t(s) << 8 | s2;

    const std::uint8_t t = inv_sbox[x];
    dec_table[x] = std::uint32_t(Multiply(inv_mix_coef[0], t)) << 24 |
                   std::uint32_t(Multiply(inv_mix_coef[1], t)) << 16 |
                   std::uint32_t(Multiply(inv_mix_coef[2], t)) << 8 | Multiply(inv_mix_coef[3], t);
  }
}

// a.b = 3^(log a + log b), the exponent taken mod 255 by one conditional
// subtraction (both logs are at most 255).
std::uint8_t CAES::Multiply(std::uint8_t a, std::uint8_t b) const {
  if (a == 0 || b == 0) return 0;
  unsigned e = unsigned(log_tab[a]) + log_tab[b];
  e = e >= 255 ? e - 255 : e;
  return pow_tab[e];
}
