// The VAES tiers (cbc_vaes_ymm.cpp, cbc_vaes_zmm.cpp, cbc_vaes_zmm_vbmi.cpp):
// CBC passes on YMM and ZMM registers for the buffers their registers fill,
// each with the AES-NI tier's schedules (aesni.h). Run only where
// cipher_path.h found the tier's instructions and register state.
#ifndef ZELLIB_CIPHER_VAES_H
#define ZELLIB_CIPHER_VAES_H

#include <cstdint>

namespace zel {

// The tiers' passes, cipher_tier.h's CbcFn. Each runs its wide form over
// the prefix of the buffer its registers fill, and the rest in XMM
// registers (aesni.h).
namespace vaes_ymm {
void DecryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
}  // namespace vaes_ymm
// AES blocks on ZMM registers, wide blocks as the ymm tier decrypts them:
// the zmm tier of a processor without AVX512VBMI.
namespace vaes_zmm {
void DecryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
}  // namespace vaes_zmm
// The zmm tier with AVX512VBMI: wide blocks on ZMM registers too, and
// wide-block encryption in one YMM register per block.
namespace vaes_zmm_vbmi {
void EncryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
void DecryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
}  // namespace vaes_zmm_vbmi

// One CBC decryption pass over a prefix of the buffer, in place, with the
// reverse schedule of nb-word blocks and nr rounds, chained from `iv`.
// Returns how many bytes from the start it did: 0 where the buffer does not
// fill one register, else a whole number of blocks. When that is less than
// `length`, `chain` (4 * nb bytes) receives the block the rest chains from
// (the last ciphertext block of the prefix, which is public).
std::uint32_t DecryptPrefixVaesYmm(int nb, int nr, const std::uint32_t* dec_key,
                                   const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                                   std::uint8_t* chain);
// AES blocks (nb 4) only.
std::uint32_t DecryptPrefixVaesZmm(int nb, int nr, const std::uint32_t* dec_key,
                                   const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                                   std::uint8_t* chain);
// Wide blocks (nb 6 and 8) only, with AVX512VBMI.
std::uint32_t DecryptPrefixVaesZmmVbmi(int nb, int nr, const std::uint32_t* dec_key,
                                       const std::uint8_t* iv, std::uint8_t* data,
                                       std::uint32_t length, std::uint8_t* chain);

}  // namespace zel

#endif  // ZELLIB_CIPHER_VAES_H
