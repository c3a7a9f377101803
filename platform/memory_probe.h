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
#include <cstdint>

namespace zel {

enum class RangeAccess {
  kReadWrite,  // every byte can be read and written
  kReadOnly,   // every byte can be read; some cannot be written
  kNone,       // some byte cannot be read
};

// What one call has learnt of the address space: the last region its probes
// queried. A call keeps one in its own frame and hands it to each of its
// probes, so that a buffer lying wholly in a region an earlier probe of the
// same call returned costs no second query (the vector and the data in one
// heap block, or on one stack). Never kept across calls: the host may
// re-protect its memory between them.
struct ProbedRegions {
  std::uintptr_t first = 0;  // the region's first and last byte
  std::uintptr_t last = 0;
  RangeAccess access = RangeAccess::kNone;
  bool known = false;  // false until a probe queried a region
};

// What all `size` bytes at `p` allow. A byte cannot be read when `p` is null,
// the range wraps, or its page is not committed, is a guard page, is
// inaccessible or has no read access (an execute-only page can be read); it
// cannot be written when its page has no write access. An empty range allows
// both. One query per region the range spans, none for a range inside the
// region `seen` holds; `seen` is left holding the last region queried.
RangeAccess ProbeRange(const void* p, std::size_t size, ProbedRegions* seen);
// The same, for a range no other probe of the call can share a region with.
RangeAccess ProbeRange(const void* p, std::size_t size);

}  // namespace zel

#endif  // ZELLIB_PLATFORM_MEMORY_PROBE_H
