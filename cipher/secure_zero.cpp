// see secure_zero.h

#include "cipher/secure_zero.h"

namespace zel {

__attribute__((noinline)) void BurnStackRange(void* low, void* high) {
  if (high > low) SecureZero(low, std::size_t(static_cast<char*>(high) - static_cast<char*>(low)));
}

// Not inlined, so that its frame lies where the callee frames it is meant
// to wipe were; the area is allocated on the stack (page by page, as the
// system commits a stack) right below that frame.
__attribute__((noinline)) void BurnStack(std::size_t size) {
  constexpr std::size_t kMax = 65536;
  if (size > kMax) size = kMax;
  char* area = static_cast<char*>(__builtin_alloca(size));
  BurnStackRange(area, area + size);
}

}  // namespace zel
