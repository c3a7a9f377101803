// The vector-permute tier's CBC passes with SSE4.1 (vperm_cbc.h): a wide
// block's cross-register bytes change places by two PBLENDVB, each one
// step on the chain instead of the masked swap's two. 4-word blocks
// exchange nothing: cbc_vperm.cpp's passes serve them. Compiled with
// -mssse3 -msse4.1; run only where the processor has both.

#include <smmintrin.h>

#include "cipher/vperm.h"
#include "cipher/vperm_cbc.h"

namespace zel {
namespace vperm {
namespace {

struct Blend {
  static void Apply(V& a, V& b, V mask) {
    const V first = a;
    a = _mm_blendv_epi8(a, b, mask);
    b = _mm_blendv_epi8(b, first, mask);
  }
};

}  // namespace

void EncryptCbcSse41(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                     const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  if (nb == 4)
    EncryptCbc(nb, nr, enc_key, dec_key, iv, data, length);
  else
    RunCbc<Blend, true>(true, nb, nr, enc_key, dec_key, iv, data, length);
}

void DecryptCbcSse41(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                     const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  if (nb == 4)
    DecryptCbc(nb, nr, enc_key, dec_key, iv, data, length);
  else
    RunCbc<Blend, true>(false, nb, nr, enc_key, dec_key, iv, data, length);
}

}  // namespace vperm
}  // namespace zel
