// The AES-NI tier: the rounds and the key schedule's SubWord and
// InvMixColumns from the processor's AES instructions on XMM registers
// (key_schedule_aesni.cpp, cbc_aesni.cpp), for all nine sizes: wide blocks
// hold a state in two registers. Its schedules are also the VAES tiers',
// and its passes take the parts of a buffer their wide registers do not
// fill (vaes.h). Run only where cipher_path.h found AES-NI, SSSE3 and
// SSE4.1. The functions are cipher_tier.h's ScheduleFn and CbcFn; no memory
// access and no branch depends on the key or the data.
#ifndef ZELLIB_CIPHER_AESNI_H
#define ZELLIB_CIPHER_AESNI_H

#include <cstdint>

namespace zel {
namespace aesni {

void MakeSchedules(int nb, int nk, int nr, const std::uint8_t* key, std::uint32_t* enc_key,
                   std::uint32_t* dec_key);
void EncryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
void DecryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);

}  // namespace aesni
}  // namespace zel

#endif  // ZELLIB_CIPHER_AESNI_H
