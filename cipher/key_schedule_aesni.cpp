// CAES key schedules on the hardware path: the words of key_schedule.cpp
// (FIPS-197 5.2, generalised to 6- and 8-word blocks, and the reverse
// schedule of FIPS-197 5.3.5), with SubWord from AESKEYGENASSIST and
// InvMixColumn from AESIMC instead of table lookups. Which words are
// computed, in which order, depends only on nb and nk: no memory access and
// no branch depends on the key. Compiled with -maes -mssse3 -msse4.1; run
// only where cipher_path.h found those instructions.

#include <smmintrin.h>
#include <wmmintrin.h>

#include "cipher/engine.h"
#include "cipher/vector_wipe.h"

namespace {

// AESKEYGENASSIST gives, in dword 0, SubWord of its source's dword 1, and in
// dword 1 that word rotated (RotWord, a right rotation by 8 in this byte
// order); a broadcast word is its own dword 1. The round constant is XORed
// in by the caller, since the instruction only takes it as an immediate.
inline __m128i Assist(std::uint32_t w) {
  return _mm_aeskeygenassist_si128(_mm_set1_epi32(int(w)), 0);
}

inline std::uint32_t SubWordAesni(std::uint32_t w) {
  return std::uint32_t(_mm_cvtsi128_si32(Assist(w)));
}

// SubWord(RotWord(w)), which equals RotWord(SubWord(w)).
inline std::uint32_t SubRotWordAesni(std::uint32_t w) {
  return std::uint32_t(_mm_extract_epi32(Assist(w), 1));
}

inline __m128i Load4(const std::uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store4(std::uint32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i Load2(const std::uint32_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void Store2(std::uint32_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

// The loop of ExpandKey, word for word.
void CAES::ExpandKeyAesni(const std::uint8_t* key) {
  for (int i = 0; i < nk; ++i)
    enc_key[i] = std::uint32_t(key[4 * i]) | std::uint32_t(key[4 * i + 1]) << 8 |
                 std::uint32_t(key[4 * i + 2]) << 16 | std::uint32_t(key[4 * i + 3]) << 24;

  const int total = (nr + 1) * nb;
  for (int i = nk, group = 0; i < total; i += nk, ++group) {
    enc_key[i] = SubRotWordAesni(enc_key[i - 1]) ^ enc_key[i - nk] ^ round_const[group];
    for (int j = 1; j < nk && i + j < total; ++j) {
      const std::uint32_t previous = enc_key[i + j - 1];
      enc_key[i + j] = enc_key[i + j - nk] ^ (nk > 6 && j == 4 ? SubWordAesni(previous) : previous);
    }
  }
}

// Rounds 0 and nr are copies; every middle round is InvMixColumns of the
// forward round nr - k, four columns per AESIMC (two for the last columns
// of a 6-word block). Exactly (nr + 1) * nb words are written.
void CAES::MakeInverseScheduleAesni() {
  for (int j = 0; j < nb; ++j) {
    dec_key[j] = enc_key[nr * nb + j];
    dec_key[nr * nb + j] = enc_key[j];
  }
  for (int k = 1; k < nr; ++k) {
    const std::uint32_t* from = enc_key + (nr - k) * nb;
    std::uint32_t* to = dec_key + k * nb;
    int j = 0;
    for (; j + 4 <= nb; j += 4) Store4(to + j, _mm_aesimc_si128(Load4(from + j)));
    if (j < nb) Store2(to + j, _mm_aesimc_si128(Load2(from + j)));
  }
  zel::WipeVectorRegisters();
}
