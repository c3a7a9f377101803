// Zeroing of the vector registers that a call may leave values in.
//
// The tiers keep states and round keys in XMM registers (the VAES tiers
// also in YMM, ZMM and opmask registers), and a processor fault saves them
// into a context on the stack. The calling conventions do not preserve
// these registers for the caller, so nothing else overwrites them before
// the host's next vector instruction: each tier's row zeroes what its code
// writes when one of its steps ends, and the exported calls zero all the
// state the system saves on every exit, after a caught fault too.
//
// One file per architecture holds every form (vector_wipe_x86.cpp,
// vector_wipe_x64.cpp); vector_wipe.cpp chooses among them. The AVX and
// AVX-512 forms carry their instruction sets as function attributes, so
// the XMM form never meets an instruction an SSE2 processor lacks
// (tests/build checks the objects per function).
#ifndef ZELLIB_CIPHER_VECTOR_WIPE_H
#define ZELLIB_CIPHER_VECTOR_WIPE_H

namespace zel {

// Zeroes every XMM register the architecture's calling convention leaves
// to the callee: xmm0-7 on x86, xmm0-15 on x86-64 System V, xmm0-5 on
// 64-bit Windows. Does nothing on a processor without SSE2. Enough after
// code built without AVX, which writes no other vector state.
void WipeXmmRegisters();

// The same with VEX-encoded XORs, which clear the bits above too, then
// VZEROUPPER: the upper halves of ymm0-7 (x86) or ymm0-15. Only where the
// system saves the YMM state (XCR0); it ends so that legacy SSE code after
// the call pays no transition.
void WipeAvxRegisters();

// WipeAvxRegisters (VZEROUPPER also clears bits 128-511 of zmm0-15), and
// zmm16-31 on x86-64 and the opmask registers k0-k7. Only where the system
// saves the AVX-512 state.
void WipeAvx512Registers();

// The widest of the three that the system saves for this process (XCR0),
// whatever tier ran: what the exported calls run at every exit. Never runs
// an instruction whose state the system does not save (that would fault).
void WipeVectorRegisters();

}  // namespace zel

#endif  // ZELLIB_CIPHER_VECTOR_WIPE_H
