// see host_seh.h: the part common to both architectures, over each one's
// host_try (host_seh_x86.cpp, host_seh_x64.cpp).

#include "tests/host/host_seh.h"

extern "C" int host_try(void (*fn)(void*), void* context, zel_test::HostFilter filter, DWORD* code);

namespace zel_test {

bool AnyException(const EXCEPTION_RECORD*) {
  return true;
}

bool HostTry(void (*fn)(void*), void* context, HostFilter filter, DWORD* code) {
  return host_try(fn, context, filter, code) != 0;
}

}  // namespace zel_test
