// The AES-NI tier's key schedules (aesni.h): the words of the table path
// (FIPS-197 5.2, generalised to 6- and 8-word blocks, and the reverse
// schedule of FIPS-197 5.3.5), with SubWord from AESKEYGENASSIST and
// InvMixColumn from AESIMC instead of table lookups. Which words are
// computed, in which order, depends only on nb and nk: no memory access and
// no branch depends on the key. Compiled with -maes -mssse3 -msse4.1; run
// only where cipher_path.h found those instructions. The loops themselves
// are key_expansion.h's, shared with every tier.

#include <smmintrin.h>
#include <wmmintrin.h>

#include "cipher/aesni.h"
#include "cipher/key_expansion.h"

namespace {

// AESKEYGENASSIST gives, in dword 0, SubWord of its source's dword 1; a
// broadcast word is its own dword 1. (Its dword 1 would be SubWord(RotWord),
// but the shared loop rotates first: one rotation is cheaper than a second
// copy of the loop.) The round constant is XORed in by the loop, since the
// instruction only takes it as an immediate.
inline std::uint32_t SubWordAesni(std::uint32_t w) {
  return std::uint32_t(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(_mm_set1_epi32(int(w)), 0)));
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

// The loops of key_expansion.h (whose LoadWord has internal linkage and so
// may be compiled here), with SubWord from AESKEYGENASSIST, and every
// middle round of the reverse schedule InvMixColumns of the forward round
// nr - k, four columns per AESIMC (two for the last columns of a 6-word
// block). The tier's row wipes the XMM registers afterwards.
void zel::aesni::MakeSchedules(int nb, int nk, int nr, const std::uint8_t* key,
                               std::uint32_t* enc_key, std::uint32_t* dec_key) {
  ExpandKeyWords(nb, nk, nr, key, kRoundConstants.words, enc_key, SubWordAesni);
  MakeReverseWords(nb, nr, enc_key, dec_key, [nb](const std::uint32_t* from, std::uint32_t* to) {
    int j = 0;
    for (; j + 4 <= nb; j += 4) Store4(to + j, _mm_aesimc_si128(Load4(from + j)));
    if (j < nb) Store2(to + j, _mm_aesimc_si128(Load2(from + j)));
  });
}
