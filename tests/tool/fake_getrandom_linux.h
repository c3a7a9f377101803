// A stand-in for the kernel's getrandom in the Linux tests: the test
// program defines getrandom itself, which the tool's code and libzellib.so.1
// then call instead of the C library's. Unless told otherwise it
// passes every request on to the kernel; a test can queue the words the
// next requests return, or make chosen requests fail with an errno.
#ifndef ZELLIB_TESTS_TOOL_FAKE_GETRANDOM_LINUX_H
#define ZELLIB_TESTS_TOOL_FAKE_GETRANDOM_LINUX_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel_test {

// The next requests of 4 bytes return these words, in order (each stored as
// the machine stores a word: x86, low byte first), then the kernel's again.
void QueueRandomWords(const std::vector<std::uint32_t>& words);

// Request number `index` (0 for the first after the last reset) fails with
// `error_number` (EINTR, ENOSYS, EIO) instead of being served.
void FailRandomRequest(std::size_t index, int error_number);

// Every request since the last reset, as its length in bytes. (Read it
// while no other thread draws.)
const std::vector<std::size_t>& RandomRequests();

// Back to passing everything to the kernel; the request log is emptied.
void ResetFakeRandom();

}  // namespace zel_test

#endif  // ZELLIB_TESTS_TOOL_FAKE_GETRANDOM_LINUX_H
