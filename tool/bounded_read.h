// Reading a source of unknown length, such as standard input or a pipe,
// whole into memory while refusing more than a limit: the limit is enforced
// as the bytes arrive, so an endless stream ends in a refusal instead of
// exhausting memory, and the buffer never grows past limit + 1 bytes.
#ifndef ZELLIB_TOOL_BOUNDED_READ_H
#define ZELLIB_TOOL_BOUNDED_READ_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class ReadStatus {
  kDone,      // the whole source is in the buffer
  kTooLong,   // the source has more than `limit` bytes
  kFailed,    // the source reported an error
  kNoMemory,  // the buffer could not grow
};

// Fills up to `size` bytes at `buffer` and returns how many it stored: 0 at
// the end of the source, a negative number on an error.
using ReadSome = std::function<long long(std::uint8_t* buffer, std::size_t size)>;

// Reads through `read_some` until the end of the source into `out`, which is
// replaced. `expected` is the source's length when it is known (a regular
// file's size), else 0: a known length over the limit is refused before
// anything is read, and a file within it is read without regrowing the
// buffer. Reads at most limit + 1 bytes: one byte past the limit is what
// tells kTooLong. On any status but kDone `out` is left empty. `limit` is
// below 2^63.
ReadStatus ReadBounded(const ReadSome& read_some, std::uint64_t limit, std::uint64_t expected,
                       std::vector<std::uint8_t>* out);

#endif  // ZELLIB_TOOL_BOUNDED_READ_H
