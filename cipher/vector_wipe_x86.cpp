// see vector_wipe.h: 32-bit x86, where all eight XMM registers are the
// caller's to save. Compiled with SSE2 (the asm names the registers); the
// XMM form checks that the processor has it.

#include "cipher/cipher_path.h"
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

void WipeXmmRegisters() {
  if (SavedVectorState() != VectorState::kNone) ZeroXmmRegisters();
}

__attribute__((target("avx"))) void WipeAvxRegisters() {
  __asm__ volatile(
      "vpxor %%xmm0, %%xmm0, %%xmm0\n\t"
      "vpxor %%xmm1, %%xmm1, %%xmm1\n\t"
      "vpxor %%xmm2, %%xmm2, %%xmm2\n\t"
      "vpxor %%xmm3, %%xmm3, %%xmm3\n\t"
      "vpxor %%xmm4, %%xmm4, %%xmm4\n\t"
      "vpxor %%xmm5, %%xmm5, %%xmm5\n\t"
      "vpxor %%xmm6, %%xmm6, %%xmm6\n\t"
      "vpxor %%xmm7, %%xmm7, %%xmm7" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
  __asm__ volatile("vzeroupper" ::: "memory");
}

// KXORW clears all 64 bits of an opmask register and needs AVX512F alone;
// 32-bit code has no zmm16-31.
__attribute__((target("avx512f"))) void WipeAvx512Registers() {
  __asm__ volatile(
      "kxorw %%k0, %%k0, %%k0\n\t"
      "kxorw %%k1, %%k1, %%k1\n\t"
      "kxorw %%k2, %%k2, %%k2\n\t"
      "kxorw %%k3, %%k3, %%k3\n\t"
      "kxorw %%k4, %%k4, %%k4\n\t"
      "kxorw %%k5, %%k5, %%k5\n\t"
      "kxorw %%k6, %%k6, %%k6\n\t"
      "kxorw %%k7, %%k7, %%k7" ::
          : "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7");
  WipeAvxRegisters();
}

}  // namespace zel
