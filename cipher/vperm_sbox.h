// SubBytes of the vector-permute tier on XMM registers, with SSSE3's PSHUFB
// as a 16-entry lookup (vperm_tables.h has the rows and the algebra). Every
// lookup is a shuffle within a register: no memory access depends on the
// data or the key, and there is no branch.
//
// Internal linkage (the linkage rule in key_expansion.h): these functions
// are compiled with -mssse3 and run only where the processor has SSSE3.
#ifndef ZELLIB_CIPHER_VPERM_SBOX_H
#define ZELLIB_CIPHER_VPERM_SBOX_H

#include <tmmintrin.h>

#include <cstdint>

#include "cipher/vperm_tables.h"

namespace zel {
namespace vperm {
namespace {

using V = __m128i;

inline V LoadRow(const Row& row) {
  return _mm_load_si128(reinterpret_cast<const V*>(row.byte));
}

inline V Xor(V a, V b) {
  return _mm_xor_si128(a, b);
}

// The two nibbles of every byte, each as a lookup index (0 to 15).
inline V HighNibbles(V x) {
  return _mm_srli_epi32(_mm_andnot_si128(LoadRow(kLowNibbles), x), 4);
}
inline V LowNibbles(V x) {
  return _mm_and_si128(x, LoadRow(kLowNibbles));
}

// A GF(2)-linear map of every byte, by its two nibbles.
inline V Transform(const RowPair& rows, V x) {
  return Xor(_mm_shuffle_epi8(LoadRow(rows.half[0]), LowNibbles(x)),
             _mm_shuffle_epi8(LoadRow(rows.half[1]), HighNibbles(x)));
}

// The inversion's two halves for every byte of a register.
struct Halves {
  V io, jo;
};

inline Halves Invert(V x) {
  const V inverse = LoadRow(kInverse);
  const V i = HighNibbles(x), k = LowNibbles(x);
  const V ak = _mm_shuffle_epi8(LoadRow(kScaledInverse), k), j = Xor(i, k);
  const V iak = Xor(_mm_shuffle_epi8(inverse, i), ak);
  const V jak = Xor(_mm_shuffle_epi8(inverse, j), ak);
  return {Xor(_mm_shuffle_epi8(inverse, iak), j), Xor(_mm_shuffle_epi8(inverse, jak), i)};
}

// An output pair of rows looked up by the inversion's two halves.
inline V Output(const RowPair& rows, const Halves& h) {
  return Xor(_mm_shuffle_epi8(LoadRow(rows.half[0]), h.io),
             _mm_shuffle_epi8(LoadRow(rows.half[1]), h.jo));
}

// FIPS-197's S-box on every byte of a register (the key schedule's SubWord).
inline V SubBytes(V bytes) {
  return Xor(Output(kSubBytesOut, Invert(Transform(kToEncryptState, bytes))),
             _mm_set1_epi8(char(kAffineConstant)));
}

}  // namespace
}  // namespace vperm
}  // namespace zel

#endif  // ZELLIB_CIPHER_VPERM_SBOX_H
