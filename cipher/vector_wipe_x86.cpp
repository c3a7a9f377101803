// see vector_wipe.h: 32-bit x86, where all eight XMM registers are the
// caller's to save. Compiled with SSE2 (the asm names the registers), and
// run only on a processor that has it; where the system saves YMM or ZMM
// state, the VAES files' wipes (VEX and EVEX code) clear that too.

#include "cipher/cipher_path.h"
#include "cipher/vaes.h"
#include "cipher/vector_wipe.h"

namespace zel {
namespace {

void ZeroXmmRegisters() {
  __asm__ volatile(
      "pxor %%xmm0, %%xmm0\n\t"
      "pxor %%xmm1, %%xmm1\n\t"
      "pxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\t"
      "pxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\t"
      "pxor %%xmm7, %%xmm7" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
}

}  // namespace

void WipeVectorRegisters() {
  const VectorState state = SavedVectorState();
  if (state == VectorState::kNone || WipedWideVectorState(state)) return;  // kNone: no SSE2
  ZeroXmmRegisters();
}

void WipeXmmRegisters() {
  if (SavedVectorState() != VectorState::kNone) ZeroXmmRegisters();
}

}  // namespace zel
