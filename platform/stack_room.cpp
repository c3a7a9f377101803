// see stack_room.h

#include "platform/stack_room.h"

#include <cstdint>

#include "platform/thread_block.h"

namespace zel {
namespace {

constexpr std::size_t kPage = 4096;

std::size_t ReserveOf(const ThreadStack& stack) {
  const std::size_t dispatch = stack.guaranteed > kPage ? stack.guaranteed : kPage;
  return 2 * kPage + dispatch;
}

}  // namespace

std::size_t StackReserve() {
  return ReserveOf(CurrentThreadStack());
}

std::size_t StackRoom() {
  const ThreadStack stack = CurrentThreadStack();
  const unsigned char* sp = static_cast<unsigned char*>(__builtin_frame_address(0));
  if (sp <= stack.reservation || sp > stack.base) return 0;
  const std::size_t left = std::size_t(sp - stack.reservation);
  const std::size_t reserve = ReserveOf(stack);
  return left > reserve ? left - reserve : 0;
}

}  // namespace zel
