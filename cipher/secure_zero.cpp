// see secure_zero.h

#include "cipher/secure_zero.h"

#include <cstdint>

namespace zel {

namespace {

// `p`, or the nearer end of [low, high] when it lies outside.
unsigned char* Clamp(const void* p, unsigned char* low, unsigned char* high) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  if (at < reinterpret_cast<std::uintptr_t>(low)) return low;
  if (at > reinterpret_cast<std::uintptr_t>(high)) return high;
  return low + (at - reinterpret_cast<std::uintptr_t>(low));
}

}  // namespace

// Not inlined, so that its frame lies where the callee frames it is meant
// to wipe were; the area is allocated on the stack (page by page, as the
// system commits a stack) right below that frame.
__attribute__((noinline)) void BurnStack(std::size_t size, const void* skip_low,
                                         const void* skip_high) {
  constexpr std::size_t kMax = 65536;
  if (size > kMax) size = kMax;
  unsigned char* area = static_cast<unsigned char*>(__builtin_alloca(size));
  unsigned char* end = area + size;
  unsigned char* gap_low = Clamp(skip_low, area, end);
  unsigned char* gap_high = Clamp(skip_high, gap_low, end);
  BurnRange(area, gap_low);
  BurnRange(gap_high, end);
}

}  // namespace zel
