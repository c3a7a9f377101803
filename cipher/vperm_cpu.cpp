// see vperm.h. Built without instruction-set flags: it runs on any x86
// processor, before the tier is chosen.

#include <cpuid.h>

#include "cipher/vperm.h"

namespace zel {
namespace vperm {
namespace {

// CPUID leaf 1, ECX: bit 9 SSSE3, bit 19 SSE4.1.
unsigned Leaf1Ecx() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) ? c : 0;
}

}  // namespace

bool ProcessorHasSsse3() {
  return (Leaf1Ecx() & bit_SSSE3) != 0;
}

bool ProcessorHasSse41() {
  const unsigned ecx = Leaf1Ecx();
  return (ecx & bit_SSSE3) != 0 && (ecx & bit_SSE4_1) != 0;
}

}  // namespace vperm
}  // namespace zel
