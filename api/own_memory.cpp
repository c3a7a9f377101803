// see own_memory.h

#include "api/own_memory.h"

#include "api/library.h"
#include "platform/module_image.h"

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

bool IsOwnMemory(const CZelLib* lib, const void* p, std::size_t size) {
  return g_image.Overlaps(p, size) || RangeOf(lib, sizeof(CZelLib)).Overlaps(p, size) ||
         (lib != nullptr && RangeOf(lib->engine, sizeof(CAES)).Overlaps(p, size));
}
