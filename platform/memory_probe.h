// Probes of a caller's memory that never touch it.
//
// Both answer from the address space's own description (VirtualQuery over
// every region the range spans), so unlike the platform's IsBad*Ptr they do
// not write to the caller's pages, race with the host's threads, or disarm
// stack guard pages.
#ifndef ZELLIB_PLATFORM_MEMORY_PROBE_H
#define ZELLIB_PLATFORM_MEMORY_PROBE_H

#include <cstddef>

namespace zel {

// Nonzero when any of the `size` bytes at `p` cannot be read: a null `p`, a
// range that wraps, or a page that is not committed, is a guard page, is
// inaccessible or has no read access. An empty range is readable.
int IsBadReadRange(const void* p, std::size_t size);

// The same for writing: every page must also have write access.
int IsBadWriteRange(void* p, std::size_t size);

}  // namespace zel

#endif  // ZELLIB_PLATFORM_MEMORY_PROBE_H
