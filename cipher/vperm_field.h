// The arithmetic behind the vector-permute tier's tables, evaluated at
// compile time only: GF(2^4), GF(2^8) as a tower over it, the isomorphism
// from the AES field to the tower, and the byte encoding the rounds keep
// the state in. After Hamburg, "Accelerating AES with Vector Permute
// Instructions" (CHES 2009), section 3.
//
// The AES field is GF(2)[x] / (x^8 + x^4 + x^3 + x + 1) (FIPS-197 4.2).
// The tower is F[t] / (t^2 + t + c), F = GF(2)[z] / (z^4 + z + 1), where c
// is the first element of F whose trace is 1: then t^2 + t + c has no root
// in F. A root beta of the AES polynomial in the tower gives the
// isomorphism, sum b_i x^i -> sum b_i beta^i, which is GF(2)-linear.
//
// Every function here runs only while constant tables are built (in
// constexpr initialisers): its loops and branches are the compiler's, not
// the product's.
#ifndef ZELLIB_CIPHER_VPERM_FIELD_H
#define ZELLIB_CIPHER_VPERM_FIELD_H

#include <cstdint>

namespace zel {
namespace vperm {
namespace {

// --- GF(2^4): nibbles, polynomials in z modulo z^4 + z + 1.

constexpr std::uint8_t Mul16(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  for (int i = 0; i < 4; ++i) {
    if ((b >> i) & 1) product ^= a;
    a = std::uint8_t(a << 1);
    if (a & 0x10) a ^= 0x13;
  }
  return product;
}

// a^14 = a^-1 (the group of F has order 15); 0 for 0.
constexpr std::uint8_t Inv16(std::uint8_t a) {
  std::uint8_t power = 1;
  for (int i = 0; i < 14; ++i) power = Mul16(power, a);
  return power;
}

// a + a^2 + a^4 + a^8, which is 0 or 1.
constexpr std::uint8_t Trace16(std::uint8_t a) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    sum ^= a;
    a = Mul16(a, a);
  }
  return sum;
}

constexpr std::uint8_t FirstTraceOne() {
  std::uint8_t c = 1;
  while (Trace16(c) != 1) ++c;
  return c;
}

// The constant term of the tower's polynomial t^2 + t + c.
constexpr std::uint8_t kTowerC = FirstTraceOne();

// --- GF(2^8) as the tower: h t + l, with h and l in F.

struct Tower {
  std::uint8_t h, l;
};

constexpr bool operator==(Tower a, Tower b) {
  return a.h == b.h && a.l == b.l;
}
constexpr Tower operator+(Tower a, Tower b) {
  return {std::uint8_t(a.h ^ b.h), std::uint8_t(a.l ^ b.l)};
}

// (h1 t + l1)(h2 t + l2), with t^2 = t + c.
constexpr Tower operator*(Tower a, Tower b) {
  const std::uint8_t hh = Mul16(a.h, b.h);
  return {std::uint8_t(hh ^ Mul16(a.h, b.l) ^ Mul16(a.l, b.h)),
          std::uint8_t(Mul16(a.l, b.l) ^ Mul16(kTowerC, hh))};
}

constexpr Tower Power(Tower a, int n) {
  Tower p{0, 1};
  for (int i = 0; i < n; ++i) p = p * a;
  return p;
}

// The first root of x^8 + x^4 + x^3 + x + 1 in the tower (there are eight).
constexpr Tower FindBeta() {
  for (int v = 1; v < 256; ++v) {
    const Tower b{std::uint8_t(v >> 4), std::uint8_t(v & 15)};
    if (Power(b, 8) + Power(b, 4) + Power(b, 3) + b + Tower{0, 1} == Tower{0, 0}) return b;
  }
  return {0, 0};  // not reached: the AES polynomial splits in any GF(2^8)
}

constexpr Tower kBeta = FindBeta();

struct BetaPowers {
  Tower of[8];
};

constexpr BetaPowers MakeBetaPowers() {
  BetaPowers p{};
  for (int i = 0; i < 8; ++i) p.of[i] = Power(kBeta, i);
  return p;
}

constexpr BetaPowers kBetaPowers = MakeBetaPowers();

// The image of an AES field element (a byte, FIPS-197 4.2) in the tower.
constexpr Tower ToTower(std::uint8_t b) {
  Tower sum{0, 0};
  for (int i = 0; i < 8; ++i)
    if ((b >> i) & 1) sum = sum + kBetaPowers.of[i];
  return sum;
}

// --- The register encoding.
//
// Written in the normal basis {t, t + 1}, an element is p t + q (t + 1),
// so p = h + l and q = l. The rounds hold i = p in the high nibble and
// k = p + q = h in the low one; j = i + k = q is one XOR away. Inversion
// then needs only 16-entry lookups on these nibbles (vperm_tables.h).

constexpr std::uint8_t Encode(Tower a) {
  return std::uint8_t(((a.h ^ a.l) << 4) | a.h);
}

// p t + q (t + 1), for p and q in F.
constexpr Tower FromNormal(std::uint8_t p, std::uint8_t q) {
  return {std::uint8_t(p ^ q), q};
}

// The register encoding of an AES field element; a GF(2)-linear bijection.
constexpr std::uint8_t ToRegister(std::uint8_t b) {
  return Encode(ToTower(b));
}

// The AES field elements whose register encodings are the single bits.
struct RegisterBasis {
  std::uint8_t preimage[8];
};

constexpr RegisterBasis MakeRegisterBasis() {
  RegisterBasis r{};
  for (int b = 0; b < 256; ++b)
    for (int bit = 0; bit < 8; ++bit)
      if (ToRegister(std::uint8_t(b)) == (1 << bit)) r.preimage[bit] = std::uint8_t(b);
  return r;
}

constexpr RegisterBasis kRegisterBasis = MakeRegisterBasis();

// The AES field element whose register encoding is e: the inverse map,
// linear too, from the preimages of the bits.
constexpr std::uint8_t FromRegister(std::uint8_t e) {
  std::uint8_t b = 0;
  for (int bit = 0; bit < 8; ++bit)
    if ((e >> bit) & 1) b ^= kRegisterBasis.preimage[bit];
  return b;
}

// --- The AES field's own operations (FIPS-197 4.2, 5.1.1).

constexpr std::uint8_t XTimes(std::uint8_t b) {
  return std::uint8_t((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  for (int i = 0; i < 8; ++i) {
    if ((b >> i) & 1) product ^= a;
    a = XTimes(a);
  }
  return product;
}

constexpr std::uint8_t RotL8(std::uint8_t b, int n) {
  return std::uint8_t((b << n) | (b >> (8 - n)));
}

// The linear part of the S-box's affine map, and its inverse (the linear
// part of the inverse S-box's, FIPS-197 5.3.2). The constant 0x63 is added
// apart, through the round keys.
constexpr std::uint8_t AffineLinear(std::uint8_t b) {
  return std::uint8_t(b ^ RotL8(b, 1) ^ RotL8(b, 2) ^ RotL8(b, 3) ^ RotL8(b, 4));
}
constexpr std::uint8_t InverseAffineLinear(std::uint8_t b) {
  return std::uint8_t(RotL8(b, 1) ^ RotL8(b, 3) ^ RotL8(b, 6));
}

constexpr std::uint8_t kAffineConstant = 0x63;

}  // namespace
}  // namespace vperm
}  // namespace zel

#endif  // ZELLIB_CIPHER_VPERM_FIELD_H
