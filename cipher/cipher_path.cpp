// see cipher_path.h

#include "cipher/cipher_path.h"

#include <cpuid.h>

#include <atomic>

namespace zel {
namespace {

struct Features {
  bool sse2;
  bool aesni;
};

// CPUID leaf 1: EDX bit 26 SSE2; ECX bit 9 SSSE3, bit 19 SSE4.1, bit 25 AES.
Features Detect() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return {false, false};
  const bool sse2 = (d & bit_SSE2) != 0;
  const bool aesni = sse2 && (c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0 && (c & bit_AES) != 0;
  return {sse2, aesni};
}

// Bit 0: detected; bit 1: SSE2; bit 2: the hardware path. Detection is
// idempotent, so threads that race at the first use all store the same
// value; a guarded local static would cost the C++ run-time's guard objects
// (and their handles) per load.
std::atomic<unsigned> g_features{0};

Features Detected() {
  unsigned bits = g_features.load(std::memory_order_relaxed);
  if (bits == 0) {
    const Features f = Detect();
    bits = 1u | (f.sse2 ? 2u : 0u) | (f.aesni ? 4u : 0u);
    g_features.store(bits, std::memory_order_relaxed);
  }
  return {(bits & 2u) != 0, (bits & 4u) != 0};
}

// -1: none selected, the processor decides; else a CipherPath.
std::atomic<int> g_selected{-1};

}  // namespace

bool ProcessorHasAesni() {
  return Detected().aesni;
}

bool ProcessorHasSse2() {
  return Detected().sse2;
}

CipherPath ActiveCipherPath() {
  const int selected = g_selected.load(std::memory_order_relaxed);
  if (selected >= 0) return CipherPath(selected);
  return Detected().aesni ? CipherPath::kAesni : CipherPath::kTable;
}

bool SelectCipherPath(CipherPath path) {
  if (path == CipherPath::kAesni && !ProcessorHasAesni()) return false;
  g_selected.store(int(path), std::memory_order_relaxed);
  return true;
}

}  // namespace zel
