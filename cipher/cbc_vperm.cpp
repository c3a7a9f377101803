// The vector-permute tier's CBC passes on SSSE3 (vperm_cbc.h): a wide
// block's cross-register bytes change places by a masked swap, three
// logic operations per pair of registers. Compiled with -mssse3.

#include "cipher/vperm.h"
#include "cipher/vperm_cbc.h"

namespace zel {
namespace vperm {
namespace {

struct MaskedSwap {
  static void Apply(V& a, V& b, V mask) {
    const V t = _mm_and_si128(Xor(a, b), mask);
    a = Xor(a, t);
    b = Xor(b, t);
  }
};

}  // namespace

void EncryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  RunCbc<MaskedSwap>(true, nb, nr, enc_key, dec_key, iv, data, length);
}

void DecryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  RunCbc<MaskedSwap>(false, nb, nr, enc_key, dec_key, iv, data, length);
}

}  // namespace vperm
}  // namespace zel
