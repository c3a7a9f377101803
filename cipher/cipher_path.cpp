// see cipher_path.h

#include "cipher/cipher_path.h"

#include <cpuid.h>

#include <atomic>
#include <initializer_list>

namespace zel {
namespace {

enum FeatureBit : unsigned {
  kDetected = 1u << 0,
  kSse2 = 1u << 1,
  kAesni = 1u << 2,
  kYmmTier = 1u << 3,
  kZmmTier = 1u << 4,
  kVbmi = 1u << 5,
  kAvxState = 1u << 6,
  kZmmState = 1u << 7,
};

// XCR0 through XGETBV, only where CPUID says the system enabled it
// (OSXSAVE); the asm names the instruction, so no compiler flag is needed.
unsigned long long ReadXcr0() {
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

// CPUID leaf 1: EDX bit 26 SSE2; ECX bit 9 SSSE3, 19 SSE4.1, 25 AES,
// 27 OSXSAVE, 28 AVX. Leaf 7: EBX bit 5 AVX2, 16 AVX512F, 30 AVX512BW,
// 31 AVX512VL; ECX bit 1 AVX512VBMI, 9 VAES. XCR0 bits 1-2 (SSE, AVX) for
// YMM; 5-7 (opmask, ZMM_Hi256, Hi16_ZMM) as well for ZMM.
unsigned Detect() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kDetected;
  unsigned bits = kDetected;
  if ((d & bit_SSE2) == 0) return bits;
  bits |= kSse2;
  if ((c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0 && (c & bit_AES) != 0) bits |= kAesni;
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return bits;
  const unsigned long long xcr0 = ReadXcr0();
  if ((xcr0 & 0x6) != 0x6) return bits;
  bits |= kAvxState;
  const bool zmm_state = (xcr0 & 0xE6) == 0xE6;
  if (zmm_state) bits |= kZmmState;
  unsigned b7 = 0, c7 = 0;
  if (__get_cpuid_max(0, nullptr) >= 7) __cpuid_count(7, 0, a, b7, c7, d);
  const bool vaes = (bits & kAesni) != 0 && (b7 & bit_AVX2) != 0 && (c7 & bit_VAES) != 0;
  if (!vaes) return bits;
  bits |= kYmmTier;
  if (zmm_state && (b7 & bit_AVX512F) != 0 && (b7 & bit_AVX512BW) != 0 &&
      (b7 & bit_AVX512VL) != 0) {
    bits |= kZmmTier;
    if ((c7 & bit_AVX512VBMI) != 0) bits |= kVbmi;
  }
  return bits;
}

// Detection is idempotent, so threads that race at the first use all store
// the same value; a guarded local static would cost the C++ run-time's
// guard objects (and their handles) per load.
std::atomic<unsigned> g_features{0};

unsigned Detected() {
  unsigned bits = g_features.load(std::memory_order_relaxed);
  if (bits == 0) {
    bits = Detect();
    g_features.store(bits, std::memory_order_relaxed);
  }
  return bits;
}

// -1: none selected, the processor decides; else a CipherPath.
std::atomic<int> g_selected{-1};

}  // namespace

bool ProcessorHasAesni() {
  return (Detected() & kAesni) != 0;
}

bool ProcessorHasSse2() {
  return (Detected() & kSse2) != 0;
}

bool ProcessorHasVbmi() {
  return (Detected() & kVbmi) != 0;
}

bool ProcessorHasPath(CipherPath path) {
  const unsigned bits = Detected();
  switch (path) {
    case CipherPath::kTable:
      return true;
    case CipherPath::kAesni:
      return (bits & kAesni) != 0;
    case CipherPath::kVaesYmm:
      return (bits & kYmmTier) != 0;
    case CipherPath::kVaesZmm:
      return (bits & kZmmTier) != 0;
  }
  return false;
}

VectorState SavedVectorState() {
  const unsigned bits = Detected();
  if ((bits & kZmmState) != 0) return VectorState::kAvx512;
  if ((bits & kAvxState) != 0) return VectorState::kAvx;
  return (bits & kSse2) != 0 ? VectorState::kSse : VectorState::kNone;
}

CipherPath ActiveCipherPath() {
  const int selected = g_selected.load(std::memory_order_relaxed);
  if (selected >= 0) return CipherPath(selected);
  for (CipherPath p : {CipherPath::kVaesZmm, CipherPath::kVaesYmm, CipherPath::kAesni})
    if (ProcessorHasPath(p)) return p;
  return CipherPath::kTable;
}

bool SelectCipherPath(CipherPath path) {
  if (!ProcessorHasPath(path)) return false;
  g_selected.store(int(path), std::memory_order_relaxed);
  return true;
}

const char* CipherPathName(CipherPath path) {
  switch (path) {
    case CipherPath::kTable:
      return "table";
    case CipherPath::kAesni:
      return "xmm";
    case CipherPath::kVaesYmm:
      return "ymm";
    case CipherPath::kVaesZmm:
      return "zmm";
  }
  return "?";
}

}  // namespace zel
