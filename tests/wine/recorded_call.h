// A call into the DLL that records what it leaves behind: the stack pointer
// and the vector registers right after the call returns, and a copy of the
// dead stack below that pointer, all taken by an assembly stub per
// architecture (recorded_call_x86.S, recorded_call_x64.S) before any code of
// the test runs again, so that the test's own frames cannot overwrite what
// it then reads. On x86-64 the stack pointer recorded is the caller's before
// it set up the call's stack arguments and home area, so the copy includes
// them: the callee may keep anything there.
//
// Where the system saves them (XCR0), the stub also records the registers'
// full width: ymm0-7 / ymm0-15 with AVX state, and with AVX-512 state
// zmm0-7 / zmm0-31 and the opmask registers k0-k7 (WideState() tells the
// stub which; it never touches a register whose state the system does not
// save).
//
// Before the call the stub zeroes the vector registers and fills the stack below it with a pattern,
// so that the copy also shows how deep the call reached. In 32-bit code it can misalign the stack
// pointer on purpose (by 0, 4, 8 or 12 bytes from a 16-byte boundary), as a host or a thread
// started by the system may hand it over; x86-64 code always calls with the ABI's 16-byte
// alignment, which the system's own thread start keeps too.
#ifndef ZELLIB_TESTS_WINE_RECORDED_CALL_H
#define ZELLIB_TESTS_WINE_RECORDED_CALL_H

// Bytes of dead stack the stub copies (and fills before the call).
#define ZEL_DEAD_STACK_BYTES 49152
// The XMM registers there are: 8 in 32-bit code, 16 in 64-bit code.
#define ZEL_XMM_REGISTERS (2 * __SIZEOF_POINTER__)
// Offsets of the fields of RecordedCall and CallRecord, for the stub; fields
// that hold pointers are a pointer wide.
#define ZEL_CALL_FN 0
#define ZEL_CALL_ARGS __SIZEOF_POINTER__
#define ZEL_CALL_MISALIGN (7 * __SIZEOF_POINTER__)
#define ZEL_CALL_FILL (7 * __SIZEOF_POINTER__ + 4)
#define ZEL_CALL_WIDE (7 * __SIZEOF_POINTER__ + 8)
#define ZEL_RECORD_SP 0
#define ZEL_RECORD_RESULT __SIZEOF_POINTER__
#define ZEL_RECORD_ERROR (__SIZEOF_POINTER__ + 4)
#define ZEL_RECORD_XMM 16
#define ZEL_RECORD_DEAD (16 + 16 * ZEL_XMM_REGISTERS)
// The vector registers at full width (64 bytes each), then k0-k7.
#if __SIZEOF_POINTER__ == 8
#define ZEL_VECTOR_REGISTERS 32
#else
#define ZEL_VECTOR_REGISTERS 8
#endif
#define ZEL_RECORD_WIDE (ZEL_RECORD_DEAD + ZEL_DEAD_STACK_BYTES)
#define ZEL_RECORD_MASK (ZEL_RECORD_WIDE + 64 * ZEL_VECTOR_REGISTERS)

#ifndef __ASSEMBLER__

#include <cpuid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/wine/zellib_host.h"

namespace zel_test {

constexpr std::size_t kDeadStackBytes = ZEL_DEAD_STACK_BYTES;
constexpr int kXmmRegisters = ZEL_XMM_REGISTERS;
constexpr int kVectorRegisters = ZEL_VECTOR_REGISTERS;

// Which registers the stub may read at full width: 0 XMM only, 1 YMM (the
// system saves AVX state), 2 ZMM and opmask registers (it saves AVX-512
// state, and the processor has AVX512F and AVX512BW for 64-bit masks).
enum WideState : std::uint32_t { kXmmOnly = 0, kYmmState = 1, kZmmState = 2 };

inline WideState DetectWideState() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
    return kXmmOnly;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 0x6) != 0x6) return kXmmOnly;
  if ((lo & 0xE6) != 0xE6 || __get_cpuid_max(0, nullptr) < 7) return kYmmState;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 ? kZmmState : kYmmState;
}

// What to call: the export and its six arguments.
struct RecordedCall {
  CipherCall fn;
  std::uintptr_t args[6];  // data, Nb, Nk, iv, key, length
  std::uint32_t misalign;  // bytes below a 16-byte boundary at the call (32-bit code)
  std::uint32_t fill;      // the pattern written below the stack pointer first
  std::uint32_t wide;      // a WideState: which registers the stub reads in full
};

struct CallRecord {
  std::uintptr_t stack_pointer;  // right after the call returned
  std::int32_t result;
  std::uint32_t last_error;                         // read from the thread's own slot, no call made
  alignas(16) std::uint8_t xmm[kXmmRegisters][16];  // xmm0 onwards
  // dead[i] was at stack_pointer - kDeadStackBytes + i.
  std::uint8_t dead[kDeadStackBytes];
  // Full width, where `wide` allowed (else zero): ymm in the first 32 bytes
  // of the first 8 or 16, zmm in all 64 bytes of all; and k0-k7.
  std::uint8_t vector[kVectorRegisters][64];
  std::uint64_t mask[8];
};

static_assert(offsetof(RecordedCall, args) == ZEL_CALL_ARGS, "stub layout");
static_assert(offsetof(RecordedCall, misalign) == ZEL_CALL_MISALIGN, "stub layout");
static_assert(offsetof(RecordedCall, fill) == ZEL_CALL_FILL, "stub layout");
static_assert(offsetof(CallRecord, result) == ZEL_RECORD_RESULT, "stub layout");
static_assert(offsetof(CallRecord, last_error) == ZEL_RECORD_ERROR, "stub layout");
static_assert(offsetof(CallRecord, xmm) == ZEL_RECORD_XMM, "stub layout");
static_assert(offsetof(CallRecord, dead) == ZEL_RECORD_DEAD, "stub layout");
static_assert(offsetof(RecordedCall, wide) == ZEL_CALL_WIDE, "stub layout");
static_assert(offsetof(CallRecord, vector) == ZEL_RECORD_WIDE, "stub layout");
static_assert(offsetof(CallRecord, mask) == ZEL_RECORD_MASK, "stub layout");

// The misalignments a test can ask for: in 32-bit code 0, 4, 8 and 12 bytes;
// x86-64 code has only the ABI's alignment.
inline std::vector<std::uint32_t> StackMisalignments() {
  if (sizeof(void*) == 8) return {0};
  return {0, 4, 8, 12};
}

extern "C" void zelRecordedCall(const RecordedCall* call, CallRecord* record);

// Commits the stack pages the stub will fill (the system commits a thread's
// stack one guard page at a time, from the top down), then makes the call.
void RecordCall(const RecordedCall& call, CallRecord* record);

inline RecordedCall Describe(CipherCall fn, void* data, int nb, int nk, void* iv, const void* key,
                             unsigned length, std::uint32_t misalign = 0,
                             std::uint32_t fill = 0x5A17F00Du) {
  auto word = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  return {fn,
          {word(data), std::uint32_t(nb), std::uint32_t(nk), word(iv), word(key), length},
          misalign,
          fill,
          std::uint32_t(DetectWideState())};
}

}  // namespace zel_test

#endif  // __ASSEMBLER__
#endif  // ZELLIB_TESTS_WINE_RECORDED_CALL_H
