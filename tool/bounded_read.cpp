// see bounded_read.h

#include "tool/bounded_read.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

constexpr std::uint64_t kFirstBuffer = 64 * 1024;

// The next buffer size: double the current one, at least kFirstBuffer (or
// the expected length and one byte to see the end), never past `cap`.
std::uint64_t NextCapacity(std::uint64_t current, std::uint64_t expected, std::uint64_t cap) {
  std::uint64_t next = std::max(current * 2, kFirstBuffer);
  if (current == 0 && expected > 0) next = expected + 1;
  return std::min(next, cap);
}

ReadStatus ReadUntilEnd(const ReadSome& read_some, std::uint64_t limit, std::uint64_t expected,
                        std::vector<std::uint8_t>* out) {
  const std::uint64_t cap = limit + 1;
  std::uint64_t size = 0;
  try {
    for (;;) {
      if (size == out->size()) {
        const std::uint64_t next = NextCapacity(size, expected, cap);
        if (next > std::uint64_t(out->max_size())) return ReadStatus::kNoMemory;
        out->reserve(std::size_t(next));  // exactly: resize alone may overshoot the cap
        out->resize(std::size_t(next));
      }
      const std::size_t room = out->size() - std::size_t(size);
      const long long got = read_some(out->data() + size, room);
      if (got < 0 || std::uint64_t(got) > room) return ReadStatus::kFailed;
      if (got == 0) break;
      size += std::uint64_t(got);
      if (size > limit) return ReadStatus::kTooLong;
    }
  } catch (const std::bad_alloc&) {
    return ReadStatus::kNoMemory;
  } catch (const std::length_error&) {
    return ReadStatus::kNoMemory;
  }
  out->resize(std::size_t(size));
  return ReadStatus::kDone;
}

}  // namespace

ReadStatus ReadBounded(const ReadSome& read_some, std::uint64_t limit, std::uint64_t expected,
                       std::vector<std::uint8_t>* out) {
  out->clear();
  if (expected > limit) return ReadStatus::kTooLong;
  const ReadStatus status = ReadUntilEnd(read_some, limit, expected, out);
  if (status != ReadStatus::kDone) out->clear();
  return status;
}
