// see module_image.h

#include "platform/module_image.h"

#include <windows.h>

namespace zel {

bool AddressRange::Overlaps(const void* p, std::size_t size) const {
  if (size == 0) return false;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t last = first + (size - 1);
  if (last < first) last = UINTPTR_MAX;  // a range past the end of memory
  return first < end && last >= begin;
}

AddressRange OwnImage() {
  HMODULE module = nullptr;
  AddressRange range;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnImage), &module))
    return range;
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  range.begin = reinterpret_cast<std::uintptr_t>(base);
  range.end = range.begin + nt->OptionalHeader.SizeOfImage;
  return range;
}

}  // namespace zel
