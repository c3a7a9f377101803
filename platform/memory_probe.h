// Probes of a caller's memory that never touch it.
//
// The answer comes from the address space's own description (VirtualQuery
// over every region the range spans), so unlike the platform's IsBad*Ptr
// the probe does not write to the caller's pages, race with the host's
// threads, or disarm stack guard pages. One walk answers for reading and for
// writing, since every call asks both.
#ifndef ZELLIB_PLATFORM_MEMORY_PROBE_H
#define ZELLIB_PLATFORM_MEMORY_PROBE_H

#include <cstddef>

namespace zel {

enum class RangeAccess {
  kReadWrite,  // every byte can be read and written
  kReadOnly,   // every byte can be read; some cannot be written
  kNone,       // some byte cannot be read
};

// What all `size` bytes at `p` allow. A byte cannot be read when `p` is null,
// the range wraps, or its page is not committed, is a guard page, is
// inaccessible or has no read access (an execute-only page can be read); it
// cannot be written when its page has no write access. An empty range allows both.
RangeAccess ProbeRange(const void* p, std::size_t size);

}  // namespace zel

#endif  // ZELLIB_PLATFORM_MEMORY_PROBE_H
