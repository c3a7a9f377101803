// see stack_overflow.h

#include "tests/host/stack_overflow.h"

#include <windows.h>

#include "tests/host/host_seh.h"
#include "tests/host/thread_stack.h"

namespace zel_test {
namespace {

volatile bool g_deeper = true;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  return g_deeper ? Recurse(depth + 1) + frame[0] : 0;
}

bool IsStackOverflow(const EXCEPTION_RECORD* record) {
  return record->ExceptionCode == STATUS_STACK_OVERFLOW;
}

bool ProbeDelivery() {
  bool delivered = false;
  RunOnThread(
      [&] {
        DWORD code = 0;
        delivered =
            !HostTry([] { Recurse(0); }, IsStackOverflow, &code) && code == STATUS_STACK_OVERFLOW;
      },
      256 << 10, 20000);
  return delivered;
}

}  // namespace

bool PlatformDeliversStackOverflows() {
  static const bool delivered = ProbeDelivery();
  return delivered;
}

}  // namespace zel_test
