// see stack_room.h

#include "platform/stack_room.h"

#include <cstdint>

namespace zel {
namespace {

constexpr std::size_t kPage = 4096;

std::size_t ReserveOf(const ThreadStack& stack) {
  const std::size_t dispatch = stack.guaranteed > kPage ? stack.guaranteed : kPage;
  return 2 * kPage + dispatch;
}

// Bytes between `sp` and `bottom`, less the reserve; 0 when there are fewer.
std::size_t RoomAbove(const unsigned char* sp, const unsigned char* bottom, std::size_t reserve) {
  if (sp <= bottom) return 0;
  const std::size_t left = std::size_t(sp - bottom);
  return left > reserve ? left - reserve : 0;
}

}  // namespace

std::size_t StackReserve() {
  return ReserveOf(CurrentThreadStack());
}

bool IsThreadsOwnStack(const ThreadStack& stack) {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(stack.limit - 1, &region, sizeof region) != sizeof region) return false;
  return region.State != MEM_FREE && region.AllocationBase == stack.reservation;
}

unsigned char* StackBottom(const ThreadStack& stack) {
  return IsThreadsOwnStack(stack) ? stack.reservation : stack.limit;
}

// Room above StackLimit is room on either kind of stack, so the common case
// needs no system call. Below that only the thread's own stack can have
// room, counted from its reservation as before.
bool HasStackRoom(std::size_t needed) {
  const ThreadStack stack = CurrentThreadStack();
  const unsigned char* sp = static_cast<unsigned char*>(__builtin_frame_address(0));
  if (sp < stack.limit || sp >= stack.base) return false;
  const std::size_t reserve = ReserveOf(stack);
  if (RoomAbove(sp, stack.limit, reserve) >= needed) return true;
  return RoomAbove(sp, stack.reservation, reserve) >= needed && IsThreadsOwnStack(stack);
}

}  // namespace zel
