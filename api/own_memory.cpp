// see own_memory.h

#include "api/own_memory.h"

#include "api/engine_set.h"
#include "api/library.h"
#include "platform/module_image.h"
#include "platform/thread_block.h"

namespace zel {
namespace {

// Written at process attach, before any call can run; read-only after.
AddressRange g_image;

// The calling thread's stack from the end of its reservation up to the
// call's frame, and its thread block.
bool IsOwnThreadsMemory(const CallState& call, const void* p, std::size_t size) {
  const ThreadStack stack = CurrentThreadStack();
  AddressRange below_call;
  below_call.begin = reinterpret_cast<std::uintptr_t>(stack.reservation);
  below_call.end = reinterpret_cast<std::uintptr_t>(call.frame);
  return below_call.Overlaps(p, size) ||
         RangeOf(ThreadBlock(), kThreadBlockBytes).Overlaps(p, size);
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
