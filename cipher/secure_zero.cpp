// see secure_zero.h

#include "cipher/secure_zero.h"

namespace zel {

// Not inlined, so that its frame lies where the callee frames it is meant
// to wipe were.
__attribute__((noinline)) void BurnStack(std::size_t size) {
  unsigned char area[4096];
  if (size > sizeof area) size = sizeof area;
  SecureZero(area + sizeof area - size, size);
}

}  // namespace zel
