// see memory_probe.h

#include "platform/memory_probe.h"

#include <windows.h>

#include <cstdint>

namespace zel {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool RegionAllows(const MEMORY_BASIC_INFORMATION& region, DWORD access) {
  return region.State == MEM_COMMIT && (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0 &&
         (region.Protect & access) != 0;
}

int IsBadRange(const void* p, std::size_t size, DWORD access) {
  if (size == 0) return 0;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t last = first + (size - 1);
  if (first == 0 || last < first) return 1;

  std::uintptr_t at = first;
  for (;;) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return 1;
    if (!RegionAllows(region, access)) return 1;
    const std::uintptr_t region_last =
        reinterpret_cast<std::uintptr_t>(region.BaseAddress) + (region.RegionSize - 1);
    if (region_last >= last) return 0;
    at = region_last + 1;
  }
}

}  // namespace

int IsBadReadRange(const void* p, std::size_t size) {
  return IsBadRange(p, size, kReadable);
}

int IsBadWriteRange(void* p, std::size_t size) {
  return IsBadRange(p, size, kWritable);
}

}  // namespace zel
