// The vector-permute tier's 16-byte lookup rows, each made at compile time
// from its definition in vperm_field.h; a static_assert below runs every
// row against FIPS-197's S-box and its inverse for all 256 bytes. A row is
// a PSHUFB table: a lookup index with bit 7 set gives 0, any other selects
// entry (index & 15).
//
// SubBytes by inversion in the tower (Hamburg, CHES 2009, section 3). A
// state byte holds i in its high nibble and k in its low nibble, for the
// element x = i t + j (t + 1) of the tower F[t] / (t^2 + t + c), where
// j = i + k. With 1/0 read as "infinity" (index 0x80):
//
//   iak = 1/i + 1/(c k),  jak = 1/j + 1/(c k),
//   io = 1/iak + j,       jo = 1/jak + i.
//
// Then io = N / (c k + i) and jo = N / (c k + j), with N = c k^2 + i j the
// norm of x, and 1/x = (1/io) a + (1/jo) a', where a = c t + (c + 1)(t + 1)
// and a' is its conjugate. For x = 0 both io and jo come out as 0x80. Each
// output row maps one of the two nibbles, through 1/io (or 1/jo), to its
// share of a linear function of 1/x: the affine map's linear part, a
// MixColumns or InvMixColumns coefficient, and the basis the next round's
// lookups read. The affine constant 0x63 is added through the round keys.
//
// Internal linkage (the linkage rule in key_expansion.h): the tier's files
// are compiled with -mssse3.
#ifndef ZELLIB_CIPHER_VPERM_TABLES_H
#define ZELLIB_CIPHER_VPERM_TABLES_H

#include <cstdint>

#include "cipher/vperm_field.h"

namespace zel {
namespace vperm {
namespace {

struct Row {
  alignas(16) std::uint8_t byte[16];
};

constexpr std::uint8_t kInfinity = 0x80;

template <class Entry>
constexpr Row MakeRow(Entry entry) {
  Row row{};
  for (int n = 0; n < 16; ++n) row.byte[n] = entry(std::uint8_t(n));
  return row;
}

// The nibble mask of the split into i and k.
constexpr Row kLowNibbles = MakeRow([](std::uint8_t) { return std::uint8_t(0x0F); });

// 1/n in F, and 1/(c n); infinity for n = 0.
constexpr Row kInverse = MakeRow([](std::uint8_t n) { return n == 0 ? kInfinity : Inv16(n); });
constexpr Row kScaledInverse =
    MakeRow([](std::uint8_t n) { return n == 0 ? kInfinity : Inv16(Mul16(kTowerC, n)); });

// io's share of 1/x as an AES field element: s a, for s = 1/n in F. With
// `conjugate`, jo's share s a'.
constexpr std::uint8_t ShareOfInverse(std::uint8_t n, bool conjugate) {
  const std::uint8_t s = Inv16(n);
  const std::uint8_t c = kTowerC, c1 = std::uint8_t(kTowerC ^ 1);
  const Tower share =
      conjugate ? FromNormal(Mul16(s, c1), Mul16(s, c)) : FromNormal(Mul16(s, c), Mul16(s, c1));
  return FromRegister(Encode(share));
}

// A pair of output rows: [0] indexed by io, [1] by jo, giving `map` of
// their shares of 1/x. `map` is GF(2)-linear, so the two lookups XORed
// give map(1/x).
struct RowPair {
  Row half[2];
};

template <class Map>
constexpr RowPair OutputRows(Map map) {
  return {{MakeRow([map](std::uint8_t n) { return map(ShareOfInverse(n, false)); }),
           MakeRow([map](std::uint8_t n) { return map(ShareOfInverse(n, true)); })}};
}

// A linear map of bytes as two lookups, by the low and by the high nibble.
template <class Map>
constexpr RowPair NibbleRows(Map map) {
  return {{MakeRow([map](std::uint8_t n) { return map(n); }),
           MakeRow([map](std::uint8_t n) { return map(std::uint8_t(n << 4)); })}};
}

// Into the state's encoding. Encryption keeps the tower encoding of the
// state; decryption that of InvAffine's linear part of it, which is what
// the inverse S-box inverts (with the constant, through the round keys).
constexpr RowPair kToEncryptState = NibbleRows([](std::uint8_t b) { return ToRegister(b); });
constexpr RowPair kToDecryptState =
    NibbleRows([](std::uint8_t b) { return ToRegister(InverseAffineLinear(b)); });

// Encryption's middle rounds: S'(x) and 2 S'(x) in the state's encoding,
// for MixColumns, where S'(x) = S(x) + 0x63 is the S-box without its
// constant. The last round: S'(x) as a byte.
constexpr RowPair kSubBytes =
    OutputRows([](std::uint8_t b) { return ToRegister(AffineLinear(b)); });
constexpr RowPair kSubBytesTimes2 =
    OutputRows([](std::uint8_t b) { return ToRegister(XTimes(AffineLinear(b))); });
constexpr RowPair kSubBytesOut = OutputRows([](std::uint8_t b) { return AffineLinear(b); });

// Decryption's middle rounds: m S^-1(y) for InvMixColumns' coefficients
// m, in the order the rounds take them (0x09, 0x0D, 0x0B, 0x0E), in the
// decryption state's encoding. The last round: S^-1(y) as a byte.
constexpr std::uint8_t kInvMixOrder[4] = {0x09, 0x0D, 0x0B, 0x0E};

template <int M>
constexpr RowPair InvSubBytesTimes() {
  return OutputRows(
      [](std::uint8_t b) { return ToRegister(InverseAffineLinear(Multiply(kInvMixOrder[M], b))); });
}

constexpr RowPair kInvSubBytesTimes[4] = {InvSubBytesTimes<0>(), InvSubBytesTimes<1>(),
                                          InvSubBytesTimes<2>(), InvSubBytesTimes<3>()};
constexpr RowPair kInvSubBytesOut = OutputRows([](std::uint8_t b) { return b; });

// --- The check: the rows, looked up as the rounds look them up, against
// the S-box and its inverse made from FIPS-197 5.1.1's definition.

constexpr std::uint8_t Lookup(const Row& row, std::uint8_t index) {
  return (index & 0x80) ? 0 : row.byte[index & 15];
}

constexpr std::uint8_t Lookup(const RowPair& rows, std::uint8_t a, std::uint8_t b) {
  return std::uint8_t(Lookup(rows.half[0], a) ^ Lookup(rows.half[1], b));
}

struct ByteHalves {
  std::uint8_t io, jo;
};

// The rounds' inversion, on one state byte e.
constexpr ByteHalves InvertEmulated(std::uint8_t e) {
  const std::uint8_t k = e & 15, i = std::uint8_t(e >> 4), j = std::uint8_t(i ^ k);
  const std::uint8_t ak = Lookup(kScaledInverse, k);
  const std::uint8_t iak = std::uint8_t(Lookup(kInverse, i) ^ ak);
  const std::uint8_t jak = std::uint8_t(Lookup(kInverse, j) ^ ak);
  return {std::uint8_t(Lookup(kInverse, iak) ^ j), std::uint8_t(Lookup(kInverse, jak) ^ i)};
}

// b^254 = b^-1 (0 for 0), by square and multiply.
constexpr std::uint8_t FipsInverse(std::uint8_t b) {
  std::uint8_t result = 1, square = b;
  for (int e = 254; e != 0; e >>= 1) {
    if (e & 1) result = Multiply(result, square);
    square = Multiply(square, square);
  }
  return result;
}

constexpr std::uint8_t FipsSBox(std::uint8_t b) {
  return std::uint8_t(AffineLinear(FipsInverse(b)) ^ kAffineConstant);
}

constexpr bool RowsMatchFips() {
  for (int v = 0; v < 256; ++v) {
    const std::uint8_t x = std::uint8_t(v), s = FipsSBox(x);
    // Encryption: state x, round key offset 0x63.
    const ByteHalves e = InvertEmulated(Lookup(kToEncryptState, x & 15, x >> 4));
    if ((Lookup(kSubBytesOut, e.io, e.jo) ^ kAffineConstant) != s) return false;
    if (FromRegister(Lookup(kSubBytes, e.io, e.jo) ^ ToRegister(kAffineConstant)) != s)
      return false;
    if (FromRegister(Lookup(kSubBytesTimes2, e.io, e.jo) ^ ToRegister(XTimes(kAffineConstant))) !=
        XTimes(s))
      return false;
    // Decryption: state s; the key offset makes InvAffine's constant.
    const std::uint8_t y = std::uint8_t(s ^ kAffineConstant);
    const ByteHalves d = InvertEmulated(Lookup(kToDecryptState, y & 15, y >> 4));
    if (Lookup(kInvSubBytesOut, d.io, d.jo) != x) return false;
    for (int m = 0; m < 4; ++m)
      if (AffineLinear(FromRegister(Lookup(kInvSubBytesTimes[m], d.io, d.jo))) !=
          Multiply(kInvMixOrder[m], x))
        return false;
  }
  return true;
}

static_assert(RowsMatchFips(), "the lookup rows compute FIPS-197's S-box and its inverse");

}  // namespace
}  // namespace vperm
}  // namespace zel

#endif  // ZELLIB_CIPHER_VPERM_TABLES_H
