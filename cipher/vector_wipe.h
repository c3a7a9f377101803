// Zeroing of the vector registers that a call may leave values in.
//
// The hardware path keeps states and round keys in XMM (and, on the VAES
// tiers, YMM, ZMM and opmask) registers, and a
// processor fault saves them into a context on the stack. The calling
// conventions do not preserve these registers for the caller, so nothing
// else overwrites them before the host's next vector instruction: the
// engine zeroes them when a hardware-path step ends, and the exported calls
// zero them on every exit, after a caught fault too.
#ifndef ZELLIB_CIPHER_VECTOR_WIPE_H
#define ZELLIB_CIPHER_VECTOR_WIPE_H

namespace zel {

// Zeroes every XMM register the architecture's calling convention leaves
// to the callee (xmm0-7 on x86, xmm0-15 on x86-64 System V, xmm0-5 on
// 64-bit Windows); where the system saves the YMM state (XCR0) also the
// upper halves of ymm0-7 / ymm0-15, and where it saves the AVX-512 state
// also the upper bits of zmm0-15, zmm16-31 (x86-64) and the opmask
// registers k0-k7. It ends with VZEROUPPER there, so that code using legacy
// SSE after the call pays no transition. Does nothing on a processor
// without SSE2; never runs an instruction whose state the system does not
// save (that would fault).
void WipeVectorRegisters();

// Zeroes only the XMM registers of the list above (their low 128 bits), for
// code compiled without AVX, which writes no other vector state: the key
// schedules (the exported calls still end with WipeVectorRegisters). Does
// nothing on a processor without SSE2.
void WipeXmmRegisters();

}  // namespace zel

#endif  // ZELLIB_CIPHER_VECTOR_WIPE_H
