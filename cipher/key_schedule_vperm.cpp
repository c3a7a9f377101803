// The vector-permute tier's key schedules: the engine's loops
// (key_expansion.h) with SubWord through the tier's S-box and
// InvMixColumns by arithmetic on a word. Which words are computed, in
// which order, depends only on nb and nk; no memory access and no branch
// depends on the key. Compiled with -mssse3.

#include "cipher/key_expansion.h"
#include "cipher/vperm.h"
#include "cipher/vperm_sbox.h"
#include "cipher/words.h"

namespace zel {
namespace vperm {
namespace {

std::uint32_t SubWord(std::uint32_t w) {
  return std::uint32_t(_mm_cvtsi128_si32(SubBytes(_mm_cvtsi32_si128(int(w)))));
}

// 2 b for each byte b of a word: the bytes' top bits, moved to bit 0 and
// multiplied by 0x1B, reduce the shifted bytes (FIPS-197 4.2.1).
constexpr std::uint32_t XTimesBytes(std::uint32_t w) {
  return ((w & 0x7F7F7F7Fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1Bu);
}

// FIPS-197 5.3.3 on one column: byte r of the result is
// 0e a[r] + 0b a[r+1] + 0d a[r+2] + 09 a[r+3], from the column's multiples
// by 2, 4 and 8, the other rows' bytes brought to row r by rotation.
std::uint32_t InvMixColumn(std::uint32_t a) {
  const std::uint32_t a2 = XTimesBytes(a), a4 = XTimesBytes(a2), a8 = XTimesBytes(a4);
  const std::uint32_t e = a8 ^ a4 ^ a2, b = a8 ^ a2 ^ a, d = a8 ^ a4 ^ a, n = a8 ^ a;
  return e ^ RotR(b, 8) ^ RotR(d, 16) ^ RotR(n, 24);
}

}  // namespace

void MakeSchedules(int nb, int nk, int nr, const std::uint8_t* key, std::uint32_t* enc_key,
                   std::uint32_t* dec_key) {
  MakeSchedulesByWord(nb, nk, nr, key, enc_key, dec_key, SubWord, InvMixColumn);
}

}  // namespace vperm
}  // namespace zel
