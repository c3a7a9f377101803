// A call into the DLL that records what it leaves behind: the stack pointer
// and the vector registers right after the call returns, and a copy of the
// dead stack below that pointer, all taken by an assembly stub
// (recorded_call_x86.S) before any code of the test runs again, so that the
// test's own frames cannot overwrite what it then reads.
//
// Before the call the stub zeroes the vector registers and fills the stack below it with a pattern,
// so that the copy also shows how deep the call reached. It can misalign the stack pointer on
// purpose (by 0, 4, 8 or 12 bytes from a 16-byte boundary), as a host or a thread started by the
// system may hand it over.
#ifndef ZELLIB_TESTS_WINE_RECORDED_CALL_H
#define ZELLIB_TESTS_WINE_RECORDED_CALL_H

// Bytes of dead stack the stub copies (and fills before the call).
#define ZEL_DEAD_STACK_BYTES 49152
// Offsets of the fields of RecordedCall and CallRecord, for the stub.
#define ZEL_CALL_FN 0
#define ZEL_CALL_ARGS 4
#define ZEL_CALL_MISALIGN 28
#define ZEL_CALL_FILL 32
#define ZEL_RECORD_SP 0
#define ZEL_RECORD_RESULT 4
#define ZEL_RECORD_ERROR 8
#define ZEL_RECORD_XMM 16
#define ZEL_RECORD_DEAD 144

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>

#include "tests/wine/zellib_host.h"

namespace zel_test {

constexpr std::size_t kDeadStackBytes = ZEL_DEAD_STACK_BYTES;

// What to call: the export and its six stdcall arguments.
struct RecordedCall {
  CipherCall fn;
  std::uint32_t args[6];   // data, Nb, Nk, iv, key, length
  std::uint32_t misalign;  // bytes below a 16-byte boundary at the call
  std::uint32_t fill;      // the pattern written below the stack pointer first
};

struct CallRecord {
  std::uint32_t stack_pointer;  // right after the call returned
  std::int32_t result;
  std::uint32_t last_error;  // read from the thread's own slot, no call made
  std::uint32_t unused;
  std::uint8_t xmm[8][16];  // xmm0 to xmm7
  // dead[i] was at stack_pointer - kDeadStackBytes + i.
  std::uint8_t dead[kDeadStackBytes];
};

static_assert(offsetof(RecordedCall, args) == ZEL_CALL_ARGS, "stub layout");
static_assert(offsetof(RecordedCall, misalign) == ZEL_CALL_MISALIGN, "stub layout");
static_assert(offsetof(RecordedCall, fill) == ZEL_CALL_FILL, "stub layout");
static_assert(offsetof(CallRecord, result) == ZEL_RECORD_RESULT, "stub layout");
static_assert(offsetof(CallRecord, last_error) == ZEL_RECORD_ERROR, "stub layout");
static_assert(offsetof(CallRecord, xmm) == ZEL_RECORD_XMM, "stub layout");
static_assert(offsetof(CallRecord, dead) == ZEL_RECORD_DEAD, "stub layout");

extern "C" void zelRecordedCall(const RecordedCall* call, CallRecord* record);

// Commits the stack pages the stub will fill (the system commits a thread's
// stack one guard page at a time, from the top down), then makes the call.
void RecordCall(const RecordedCall& call, CallRecord* record);

inline RecordedCall Describe(CipherCall fn, void* data, int nb, int nk, void* iv, const void* key,
                             unsigned length, std::uint32_t misalign = 0,
                             std::uint32_t fill = 0x5A17F00Du) {
  auto word = [](const void* p) { return std::uint32_t(reinterpret_cast<std::uintptr_t>(p)); };
  return {fn,
          {word(data), std::uint32_t(nb), std::uint32_t(nk), word(iv), word(key), length},
          misalign,
          fill};
}

}  // namespace zel_test

#endif  // __ASSEMBLER__
#endif  // ZELLIB_TESTS_WINE_RECORDED_CALL_H
