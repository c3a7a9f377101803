// Switches by which the test build of the module (ZELLIB_TEST_HOOKS) injects
// failures and fixed inputs into the module. In the product build
// each is a constant, and the code that consults it folds away.
#ifndef ZELLIB_TESTBUILD_TEST_SWITCHES_H
#define ZELLIB_TESTBUILD_TEST_SWITCHES_H

#include <cstddef>
#include <cstdint>

namespace zel {
namespace test {

#ifdef ZELLIB_TEST_HOOKS

// True when the random generator is to be treated as missing (the product
// build imports it, so there it is always present).
bool GeneratorMissing();
// When fixed words are queued, stores the next one and returns true.
bool DrawFixedWord(std::uint32_t* word);
// True when the generator is to report failure.
bool GeneratorFails();
// Called for every allocation of the module: true when it is to fail.
bool AllocationFails();
// How many allocations the module has asked for since it was loaded.
long AllocationCount();
// Called for every allocation of an emulated-TLS block: true when it is to fail.
bool ThreadLocalAllocationFails();
// Called with every block the module frees, before it is returned.
void InspectFreedBlock(const void* block);

// Raises the exception a test asked for, if any, inside the body of a call
// (just before its CBC pass).
void RaiseIfAsked();
// False when a test measures how deep calls reach: the stack burn at the
// end of a call would hide it.
bool StackIsBurnt();
// How deep the stack is burnt after a call whose body returned: `normal`,
// unless a test asked for another depth.
std::size_t ReturnedCallBurn(std::size_t normal);
// How far below the guard's unwind area the burn after such a call also
// passes over the stack: 0, unless a test asked for a burn that skips into
// the call's own frames.
std::size_t BurnSkipsFurtherDown();

// At process attach: applies ZELLIB_TEST_FAIL_ATTACH from the environment.
void ApplyAttachSwitches();
// At process detach: leaves the freed-block counts in the environment.
void PublishDetachCounts();

// Switches of the calling thread alone, beside the process-wide ones above:
// of its next allocations, `skip` succeed and `count` fail; each of its calls
// raises `code` (0: none) with `flags` right before its CBC pass; its random
// draws fail. All zero: the thread has none. For tests whose other threads
// call at the same time.
void SetThreadSwitches(int skip, int count, std::uint32_t code, std::uint32_t flags,
                       bool generator_fails);

// Setters, used by the test exports.
void SetRandomLibraryMissing(bool missing);
void QueueFixedWords(const std::uint32_t* words, std::size_t count);
void SetGeneratorFails(bool fails);
// Of the module's next allocations, the first `skip` succeed and the `count`
// after them fail.
void FailAllocations(int skip, int count);
void WatchFreedBlocksOfSize(std::size_t size);
// `code` 0: nothing is raised.
void SetRaiseInCall(std::uint32_t code, std::uint32_t flags);
void SetStackBurnt(bool burnt);
void SetThreadLocalAllocationFails(bool fails);
// 0: a returned call's burn is the normal one; otherwise this many bytes.
void SetReturnedCallBurn(std::size_t bytes);
void SetBurnSkipsFurtherDown(std::size_t bytes);
// Freed blocks of the watched size, and how many of them had a nonzero byte
// past their first pointer-sized word (a vtable pointer, not a field).
void FreedBlockCounts(int* freed, int* not_wiped);

#else

inline bool GeneratorMissing() {
  return false;
}
inline bool DrawFixedWord(std::uint32_t*) {
  return false;
}
inline bool GeneratorFails() {
  return false;
}
inline bool AllocationFails() {
  return false;
}
inline bool ThreadLocalAllocationFails() {
  return false;
}
inline void InspectFreedBlock(const void*) {}
inline void RaiseIfAsked() {}
inline bool StackIsBurnt() {
  return true;
}
inline std::size_t ReturnedCallBurn(std::size_t normal) {
  return normal;
}
inline std::size_t BurnSkipsFurtherDown() {
  return 0;
}
inline void ApplyAttachSwitches() {}
inline void PublishDetachCounts() {}

#endif

}  // namespace test
}  // namespace zel

#endif  // ZELLIB_TESTBUILD_TEST_SWITCHES_H
