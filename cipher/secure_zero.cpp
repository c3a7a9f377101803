// see secure_zero.h

#include "cipher/secure_zero.h"

namespace zel {

// Not inlined, so that its frame lies where the callee frames it is meant
// to wipe were; the area is allocated on the stack (page by page, as the
// system commits a stack) right below that frame.
__attribute__((noinline)) void BurnStack(std::size_t size) {
  constexpr std::size_t kMax = 65536;
  if (size > kMax) size = kMax;
  unsigned char* area = static_cast<unsigned char*>(__builtin_alloca(size));
  BurnRange(area, area + size);
}

}  // namespace zel
