// see own_memory.h

#include "api/own_memory.h"

#include "api/engine_set.h"
#include "api/library.h"
#include "platform/module_image.h"
#include "platform/stack_room.h"
#include "platform/thread_block.h"

namespace zel {
namespace {

// Written at process attach, before any call can run; read-only after.
AddressRange g_image;

AddressRange Between(const void* begin, const void* end) {
  AddressRange range;
  range.begin = reinterpret_cast<std::uintptr_t>(begin);
  range.end = reinterpret_cast<std::uintptr_t>(end);
  return range;
}

// The stack the call runs on, from its end up to the call's top, and the
// thread block. Below StackLimit the stack is the thread's own only on its
// own stack or a fiber's: the system is asked only for a buffer there.
bool IsOwnThreadsMemory(const CallState& call, const void* p, std::size_t size) {
  const ThreadStack stack = CurrentThreadStack();
  if (Between(stack.limit, call.top).Overlaps(p, size) ||
      RangeOf(ThreadBlock(), kThreadBlockBytes).Overlaps(p, size))
    return true;
  return Between(stack.reservation, stack.limit).Overlaps(p, size) && IsThreadsOwnStack(stack);
}

}  // namespace

void RecordOwnImage() {
  g_image = OwnImage();
}

bool IsOwnMemory(const CallState& call, const void* p, std::size_t size) {
  return g_image.Overlaps(p, size) || RangeOf(g_lib.load(), sizeof(CZelLib)).Overlaps(p, size) ||
         OverlapsAnyRecord(p, size) || IsOwnThreadsMemory(call, p, size);
}

}  // namespace zel
