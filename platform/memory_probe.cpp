// see memory_probe.h

#include "platform/memory_probe.h"

#include <windows.h>

#include <cstdint>

namespace zel {
namespace {

// Execute-only pages are readable too: x86 page tables have no separate
// read permission, as the platform's own read probe reports.
constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE |
                            PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool IsReadable(const MEMORY_BASIC_INFORMATION& region) {
  return region.State == MEM_COMMIT && (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0 &&
         (region.Protect & kReadable) != 0;
}

// What a region allows, as one probe of it answers.
RangeAccess AccessOf(const MEMORY_BASIC_INFORMATION& region) {
  if (!IsReadable(region)) return RangeAccess::kNone;
  return (region.Protect & kWritable) != 0 ? RangeAccess::kReadWrite : RangeAccess::kReadOnly;
}

}  // namespace

RangeAccess ProbeRange(const void* p, std::size_t size, ProbedRegions* seen) {
  if (size == 0) return RangeAccess::kReadWrite;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t last = first + (size - 1);
  if (first == 0 || last < first) return RangeAccess::kNone;
  if (seen->known && first >= seen->first && last <= seen->last) return seen->access;

  bool writable = true;
  for (std::uintptr_t at = first;;) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0)
      return RangeAccess::kNone;
    const std::uintptr_t region_first = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
    const std::uintptr_t region_last = region_first + (region.RegionSize - 1);
    *seen = {region_first, region_last, AccessOf(region), true};
    if (seen->access == RangeAccess::kNone) return RangeAccess::kNone;
    writable = writable && seen->access == RangeAccess::kReadWrite;
    if (region_last >= last) return writable ? RangeAccess::kReadWrite : RangeAccess::kReadOnly;
    at = region_last + 1;
  }
}

RangeAccess ProbeRange(const void* p, std::size_t size) {
  ProbedRegions none;
  return ProbeRange(p, size, &none);
}

}  // namespace zel
