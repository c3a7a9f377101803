// One CipherCall over a whole input, through buffers of a fixed size that
// are reused: a chunk is read, encrypted or decrypted in place, chained from
// the chunk before, and written. So memory stays the same whatever the
// input's length, and the output is what one call over the whole input
// would give.
//
// The call's length rules are kept over the whole input:
// - A known length (a file's size) is checked before the first read, by
//   the caller (CipherCall::Check); the input must then bring exactly that
//   many bytes.
// - An input that ends within the first buffer is checked whole before
//   anything is drawn or written, as one call would be: an empty input, or
//   one that is not whole blocks, is refused with nothing written.
// - A longer stream is checked as it comes. Its whole blocks are written;
//   a final partial block is refused after them, with the call's code.
// The vector is drawn once the first buffer is read and checked, and
// `deliver` runs before the first byte is written.
#ifndef ZELLIB_TOOL_CHUNK_PIPELINE_H
#define ZELLIB_TOOL_CHUNK_PIPELINE_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tool/cipher_calls.h"

struct PipelineIo {
  // Fills up to `size` bytes: how many, 0 at the end, negative on an error.
  std::function<long long(std::uint8_t* buffer, std::size_t size)> read;
  // Writes all `size` bytes; false on an error.
  std::function<bool(const std::uint8_t* data, std::size_t size)> write;
  // Hands over the vector and a generated key; false stops the run.
  std::function<bool()> deliver;
};

enum class PipelineOutcome {
  kDone,
  kRefused,        // the call's code refused the input (or its draw failed)
  kReadFailed,     // `read` failed
  kWriteFailed,    // `write` failed
  kNotDelivered,   // `deliver` failed: nothing was written
  kLengthChanged,  // the input did not bring the length it was known to have
};

struct PipelineResult {
  PipelineOutcome outcome = PipelineOutcome::kDone;
  std::uint32_t code = 0;     // kRefused: the call's code
  std::uint64_t read = 0;     // bytes the input brought
  std::uint64_t written = 0;  // bytes written
};

// The input's length when it is not known.
constexpr std::uint64_t kUnknownLength = ~std::uint64_t(0);

// Runs `call` (checked already over a known length) from `io.read` to
// `io.write`, through buffers of `buffer_bytes` (at least 32) each.
// std::bad_alloc when the buffers cannot be had.
PipelineResult RunPipeline(CipherCall* call, const PipelineIo& io, std::uint64_t known_length,
                           std::size_t buffer_bytes);

#endif  // ZELLIB_TOOL_CHUNK_PIPELINE_H
