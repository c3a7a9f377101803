// The stack an exported call may need below its caller.
//
// The figure covers the deepest good call and the deepest faulting one, the
// system's dispatch of the fault included, as the tests measure them by
// painting the stack, plus a margin for paths they did not reach. A call
// made with less room than this left (counted from the end of the thread's
// stack reservation, the system's own reserve excluded) fails at once
// with ERR_FATAL, touching nothing: running out of stack in the middle of a
// call would leave the host's stack without its guard page. The stack below
// the caller is burnt to this depth when a call ends in a fault or a C++
// exception, and to the good-call depth below when its body returned.
#ifndef ZELLIB_API_CALL_STACK_H
#define ZELLIB_API_CALL_STACK_H

#include <cstddef>

// Per architecture, as measured there (tests/wine/dll_stack_test.cpp). In
// 64-bit code everything is deeper: twice the pointer size in every frame, a
// CONTEXT of 1,232 bytes instead of 716 in the system's dispatch, an 8 KiB
// unwind area in the guard's frame (4 KiB in 32-bit code), and the C++
// exceptions of the run-time raised through the system's dispatcher. Under
// Wine the deepest there, a parameter report, reaches 22.6 KB.
#if defined(__x86_64__)
constexpr std::size_t kCallStackBytes = 28 * 1024;
#else
constexpr std::size_t kCallStackBytes = 16 * 1024;
#endif

// What a call whose body returned (with success or with a code of its own)
// may have written below its caller: the guard's frame with its unwind area
// (reserved, and touched only by a fault the guard takes), the body, the
// engine and the system services it calls, the first call of a load
// included; and, when the host's vectored handler resumed a fault of the
// call's own unprobed accesses (a vector decrypt reads, a key encryptKeys
// writes, in memory the host commits on demand), the system's record of
// that fault and its dispatch down to the host's handler: the saved context
// holds the call's registers. The resumed fault goes deepest, on the
// bitsliced tier, whose bit planes make the deepest frames: the host's
// handler runs up to 14.9 KB below the caller in 64-bit code, 7.7 KB in
// 32-bit code (tests/wine/dll_residue_test.cpp). With a margin; the stack
// below is burnt only this deep after such a call, and around the unwind
// area, which such a call leaves as it was. In 32-bit code the guard's
// unwind area is 4 KiB, in 64-bit code 8 KiB.
#if defined(__x86_64__)
constexpr std::size_t kReturnedCallStackBytes = 15 * 1024 + 512;
#else
constexpr std::size_t kReturnedCallStackBytes = 8 * 1024 + 512;
#endif

#endif  // ZELLIB_API_CALL_STACK_H
