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

// An output pair of rows looked up by the inversion's two halves.
inline V Output(const RowPair& rows, V io, V jo) {
  return Xor(_mm_shuffle_epi8(LoadRow(rows.half[0]), io),
             _mm_shuffle_epi8(LoadRow(rows.half[1]), jo));
}

// The inversion on N registers, step by step across them, so that the
// registers' independent chains of lookups are interleaved.
template <int N>
inline void Invert(const V (&x)[N], V (&io)[N], V (&jo)[N]) {
  const V inverse = LoadRow(kInverse), scaled = LoadRow(kScaledInverse);
  V i[N], j[N], ak[N];
#pragma GCC unroll 8
  for (int n = 0; n < N; ++n) {
    const V k = LowNibbles(x[n]);
    i[n] = HighNibbles(x[n]);
    ak[n] = _mm_shuffle_epi8(scaled, k);
    j[n] = Xor(i[n], k);
  }
#pragma GCC unroll 8
  for (int n = 0; n < N; ++n) {
    io[n] = Xor(_mm_shuffle_epi8(inverse, i[n]), ak[n]);
    jo[n] = Xor(_mm_shuffle_epi8(inverse, j[n]), ak[n]);
  }
#pragma GCC unroll 8
  for (int n = 0; n < N; ++n) {
    io[n] = Xor(_mm_shuffle_epi8(inverse, io[n]), j[n]);
    jo[n] = Xor(_mm_shuffle_epi8(inverse, jo[n]), i[n]);
  }
}

// FIPS-197's S-box on every byte of a register (the key schedule's SubWord).
inline V SubBytes(V bytes) {
  const V x[1] = {Transform(kToEncryptState, bytes)};
  V io[1], jo[1];
  Invert(x, io, jo);
  return Xor(Output(kSubBytesOut, io[0], jo[0]), _mm_set1_epi8(char(kAffineConstant)));
}

}  // namespace
}  // namespace vperm
}  // namespace zel

#endif  // ZELLIB_CIPHER_VPERM_SBOX_H
