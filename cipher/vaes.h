// The VAES tiers' buffer passes (cbc_vaes_ymm.cpp, cbc_vaes_zmm.cpp,
// cbc_vaes_zmm_vbmi.cpp), called by the hardware path's RunBlocksAesni, and
// their parts of the register wipe. Run only where cipher_path.h found the
// tier's instructions and register state.
#ifndef ZELLIB_CIPHER_VAES_H
#define ZELLIB_CIPHER_VAES_H

#include <cstdint>

#include "cipher/cipher_path.h"

namespace zel {

// One CBC pass over a prefix of the buffer, in place, with the schedule
// (enc_key encrypting, dec_key decrypting) of nb-word blocks and nr rounds,
// chained from `iv`. Returns how many bytes from the start it did: 0 where
// the tier has no form that wins for this size (or the buffer does not fill
// one register), else a whole number of blocks. When that is less than
// `length`, `chain` (4 * nb bytes) receives the block the rest chains from
// (the last ciphertext block of the prefix, which is public).
std::uint32_t RunBuffersVaesYmm(int nb, int nr, bool encrypting, const std::uint32_t* schedule,
                                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                                std::uint8_t* chain);
std::uint32_t RunBuffersVaesZmm(int nb, int nr, bool encrypting, const std::uint32_t* schedule,
                                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                                std::uint8_t* chain);
// The wide blocks (nb 6 and 8) on the zmm tier, with AVX512VBMI.
std::uint32_t RunBuffersVaesZmmWide(int nb, int nr, bool encrypting, const std::uint32_t* schedule,
                                    const std::uint8_t* iv, std::uint8_t* data,
                                    std::uint32_t length, std::uint8_t* chain);

// The wipe's wide parts (vector_wipe.h): the YMM upper halves (VZEROUPPER)
// and the XMM registers the convention leaves to the callee; with AVX-512
// state also ZMM16-31 (x86-64) and the opmask registers k0-k7.
void WipeVectorRegistersAvx();
void WipeVectorRegistersAvx512();

namespace {  // internal linkage: the VAES files' flags (key_expansion.h's rule)

// The wipe for the saved `state` when it is YMM or ZMM state, then true;
// false, with nothing run, where only the XMM registers (or none) are the
// system's to save and vector_wipe_<arch>.cpp zeroes them itself.
inline bool WipedWideVectorState(VectorState state) {
  switch (state) {
    case VectorState::kAvx:
      WipeVectorRegistersAvx();
      return true;
    case VectorState::kAvx512:
      WipeVectorRegistersAvx512();
      return true;
    case VectorState::kNone:
    case VectorState::kSse:
      break;
  }
  return false;
}

}  // namespace

}  // namespace zel

#endif  // ZELLIB_CIPHER_VAES_H
