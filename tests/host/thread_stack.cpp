// see thread_stack.h

#include "tests/host/thread_stack.h"

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/thread_block.h"

namespace zel_test {
namespace {

constexpr unsigned char kPaint = 0xA5;

__attribute__((noinline)) char* StackPointer() {
  return static_cast<char*>(__builtin_frame_address(0));
}

__attribute__((noinline)) void Below(char* keep, const std::function<void()>& fn) {
  __asm__ volatile("" : : "r"(keep) : "memory");
  fn();
}

}  // namespace

char* StackReservationBase() {
  return reinterpret_cast<char*>(zel::CurrentThreadStack().reservation);
}

bool StackGuardPageArmed() {
  MEMORY_BASIC_INFORMATION info{};
  const char* below = reinterpret_cast<const char*>(zel::CurrentThreadStack().limit) - 4096;
  return VirtualQuery(below, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
         (info.Protect & PAGE_GUARD) != 0;
}

std::size_t StackLeft() {
  return std::size_t(StackPointer() - StackReservationBase());
}

void CallWithStackLeft(std::size_t left, const std::function<void()>& fn) {
  const std::size_t now = StackLeft();
  const std::size_t drop = now > left ? now - left : 0;
  // alloca probes each page it takes, as the stack must be grown.
  Below(static_cast<char*>(alloca(drop)), fn);
}

__attribute__((noinline)) std::size_t StackDepthOf(std::size_t span,
                                                   const std::function<void()>& fn) {
  // The gap below the caller leaves room for memset's own frame.
  constexpr std::size_t kGap = 512;
  char* top = StackPointer();
  char* bottom = top - span;
  // Pages are taken from the top down, as the system grows a stack.
  for (char* page = top - 4096; page >= bottom; page -= 4096)
    *static_cast<volatile char*>(page) = 0;
  std::memset(bottom, kPaint, span - kGap);
  fn();
  char* lowest = bottom;
  while (lowest < top && static_cast<unsigned char>(*lowest) == kPaint) ++lowest;
  return std::size_t(top - lowest);
}

namespace {

DWORD WINAPI RunOwned(void* p) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
  (*fn)();
  return 0;
}

}  // namespace

bool RunOnThread(const std::function<void()>& fn, std::size_t reserve, DWORD timeout_ms) {
  auto* owned = new std::function<void()>(fn);
  HANDLE thread =
      CreateThread(nullptr, reserve, RunOwned, owned, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    delete owned;
    return false;
  }
  const bool finished = WaitForSingleObject(thread, timeout_ms) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return finished;
}

}  // namespace zel_test
