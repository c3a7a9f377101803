// The address range of this module's own image, from its PE header.
#ifndef ZELLIB_PLATFORM_MODULE_IMAGE_H
#define ZELLIB_PLATFORM_MODULE_IMAGE_H

#include <cstddef>
#include <cstdint>

namespace zel {

struct AddressRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;  // one past the last byte
  // True when any of the `size` bytes at `p` lies in the range.
  bool Overlaps(const void* p, std::size_t size) const;
};

// The `size` bytes of the object at `p`; empty when `p` is null.
inline AddressRange RangeOf(const void* p, std::size_t size) {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
  AddressRange range;
  range.begin = begin;
  range.end = p == nullptr ? begin : begin + size;
  return range;
}

// The image this code is part of, from its load address to the end of its
// last section.
AddressRange OwnImage();

}  // namespace zel

#endif  // ZELLIB_PLATFORM_MODULE_IMAGE_H
