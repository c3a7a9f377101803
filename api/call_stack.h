// The stack an exported call may need below its caller.
//
// The figure covers the deepest good call and the deepest faulting one,
// with the system's dispatch of the fault. The tests measure them by
// painting the stack. A margin covers paths they did not reach.
//
// A call made with less room than this left fails at once with ERR_FATAL,
// touching nothing. Running out of stack in the middle of a call would
// leave the host's stack without its guard page. The room is counted from
// the end of the stack the thread block describes, without the system's
// own reserve (platform/stack_room.h).
//
// When a call ends in a fault or a C++ exception, the stack below the caller
// is burnt to this depth. When its body returned, it is burnt to the
// good-call depth below.
#ifndef ZELLIB_API_CALL_STACK_H
#define ZELLIB_API_CALL_STACK_H

#include <cstddef>

namespace zel {

// The call's own argument area, above the stack pointer its caller had
// before the call instruction: stdcall's six 4-byte arguments on x86; on
// x86-64 the 32-byte home area, which the callee may write, and the two
// stack arguments. The call owns it until it returns.
#if defined(__x86_64__)
constexpr std::size_t kCallArgumentBytes = 32 + 2 * 8;
#else
constexpr std::size_t kCallArgumentBytes = 6 * 4;
#endif

// The top of the call's own stack (api/call_state.h), from the exported
// function's canonical frame address: GCC's __builtin_dwarf_cfa() there, the
// stack pointer its caller had before the call instruction.
inline const void* CallTop(const void* canonical_frame_address) {
  return static_cast<const unsigned char*>(canonical_frame_address) + kCallArgumentBytes;
}

// Per architecture, as measured there (tests/wine/dll_stack_test.cpp). In
// 64-bit code everything is deeper:
// - twice the pointer size in every frame;
// - a CONTEXT of 1,232 bytes instead of 716 in the system's dispatch;
// - an 8 KiB unwind area in the guard's frame, against 4 KiB in 32-bit code;
// - the run-time's C++ exceptions, raised through the system's dispatcher.
// Under Wine the deepest 64-bit call, a parameter report, reaches 22.6 KB.
#if defined(__x86_64__)
constexpr std::size_t kCallStackBytes = 28 * 1024;
#else
constexpr std::size_t kCallStackBytes = 16 * 1024;
#endif

// What a call whose body returned may have written below its caller, with
// success or with a code of its own:
// - the guard's frame with its unwind area. The area is reserved, and only
//   a fault the guard takes touches it. It is 4 KiB in 32-bit code, 8 KiB
//   in 64-bit code;
// - the body, the engine and the system services it calls, the first call
//   of a load included;
// - a fault of the call's own unprobed accesses that the host's vectored
//   handler resumed. Such accesses are a vector decrypt reads and a key
//   encryptKeys writes, in memory the host commits on demand. The system's
//   record of that fault and its dispatch then reach down to the host's
//   handler, and the saved context holds the call's registers.
// The resumed fault goes deepest, on the bitsliced tier, whose bit planes
// make the deepest frames. The host's handler runs up to 14.9 KB below the
// caller in 64-bit code, 7.7 KB in 32-bit code
// (tests/wine/dll_residue_test.cpp). The figures add a margin. After such a
// call the stack below is burnt only this deep, and around the unwind area,
// which such a call leaves as it was.
#if defined(__x86_64__)
constexpr std::size_t kReturnedCallStackBytes = 15 * 1024 + 512;
#else
constexpr std::size_t kReturnedCallStackBytes = 8 * 1024 + 512;
#endif

}  // namespace zel

#endif  // ZELLIB_API_CALL_STACK_H
