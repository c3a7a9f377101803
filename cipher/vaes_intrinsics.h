// <immintrin.h> for the VAES tiers (cbc_vaes_*.cpp), the one header they
// take their intrinsics from.
//
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*, which its own
// uninitialised-use warnings flag inside the header (fixed in GCC 13):
// silenced for the header's lines only (clang has no such warning).
//
// Only preprocessor lines: the files that include this are compiled with the
// tiers' instruction-set flags, so anything shared with them keeps internal
// linkage (the rule in key_expansion.h), and this header defines nothing.
#ifndef ZELLIB_CIPHER_VAES_INTRINSICS_H
#define ZELLIB_CIPHER_VAES_INTRINSICS_H

#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // ZELLIB_CIPHER_VAES_INTRINSICS_H
