// see vector_wipe.h: x86-64. System V leaves all sixteen XMM registers to
// the caller; 64-bit Windows only xmm0-5 (xmm6-15 are restored to the
// caller's values by every function that uses them). Where the system saves
// YMM or ZMM state, the VAES files' wipes (VEX and EVEX code) run instead.

#include "cipher/cipher_path.h"
#include "cipher/vaes.h"
#include "cipher/vector_wipe.h"

namespace zel {

void WipeVectorRegisters() {
  if (!WipedWideVectorState(SavedVectorState())) WipeXmmRegisters();
}

void WipeXmmRegisters() {
  __asm__ volatile(
      "pxor %%xmm0, %%xmm0\n\t"
      "pxor %%xmm1, %%xmm1\n\t"
      "pxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\t"
      "pxor %%xmm5, %%xmm5" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5");
#ifndef _WIN64
  __asm__ volatile(
      "pxor %%xmm6, %%xmm6\n\t"
      "pxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\t"
      "pxor %%xmm10, %%xmm10\n\t"
      "pxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\t"
      "pxor %%xmm13, %%xmm13\n\t"
      "pxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15" ::
          : "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

}  // namespace zel
