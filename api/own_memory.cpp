// see own_memory.h

#include "api/own_memory.h"

#include "api/call_scope.h"
#include "api/library.h"
#include "platform/module_image.h"
#include "platform/thread_block.h"

namespace {

// Written at process attach, before any call can run; read-only after.
zel::AddressRange g_image;

zel::AddressRange RangeOf(const void* object, std::size_t size) {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(object);
  return {begin, object == nullptr ? begin : begin + size};
}

}  // namespace

void RecordOwnImage() {
  g_image = zel::OwnImage();
}

// The calling thread's stack from the end of its reservation up to the
// call's frame, and its thread block.
bool IsOwnThreadsMemory(const void* p, std::size_t size) {
  const zel::ThreadStack stack = zel::CurrentThreadStack();
  const std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(CallFrame());
  const zel::AddressRange below_call{reinterpret_cast<std::uintptr_t>(stack.reservation), frame};
  return below_call.Overlaps(p, size) ||
         RangeOf(zel::ThreadBlock(), zel::kThreadBlockBytes).Overlaps(p, size);
}

bool IsOwnMemory(const CZelLib* lib, const void* p, std::size_t size) {
  return g_image.Overlaps(p, size) || RangeOf(lib, sizeof(CZelLib)).Overlaps(p, size) ||
         (lib != nullptr && RangeOf(lib->engine, sizeof(CAES)).Overlaps(p, size)) ||
         IsOwnThreadsMemory(p, size);
}
