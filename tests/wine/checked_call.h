// A call of an export made by an assembly stub per architecture
// (checked_call_x86.S, checked_call_x64.S), which compares the caller's
// machine state before and after it: where the stack pointer is once the
// call has returned, and which of the registers the calling convention
// leaves to the callee to keep it changed. The stub loads a pattern into
// each of those registers before the call. An argument may also be given as
// an offset from the stack pointer at the call instruction, which the stub
// turns into that address: a buffer placed exactly over the call's own
// return address, frames or arguments. Not reentrant: one call at a time in
// the process.
//
// 32-bit x86, stdcall: the callee removes its 24 bytes of arguments, and
// keeps ebx, esi, edi and ebp. x86-64: the caller's stack pointer is where
// it was, and the callee keeps rbx, rbp, rsi, rdi, r12-r15 and xmm6-xmm15.
#ifndef ZELLIB_TESTS_WINE_CHECKED_CALL_H
#define ZELLIB_TESTS_WINE_CHECKED_CALL_H

#define ZEL_CHECKED_ARGS 0
#define ZEL_CHECKED_FN (6 * __SIZEOF_POINTER__)
#define ZEL_CHECKED_RELATIVE (7 * __SIZEOF_POINTER__)
#define ZEL_STATE_MOVED 0
#define ZEL_STATE_CHANGED __SIZEOF_POINTER__
#define ZEL_STATE_RESULT (__SIZEOF_POINTER__ + 4)

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>

#include "tests/wine/zellib_host.h"

namespace zel_test {

struct CheckedCall {
  std::uintptr_t args[6];  // data, Nb, Nk, iv, key, length
  CipherCall fn;
  // Bit i set: args[i] is an offset from the stack pointer at the call
  // instruction (the caller's, before the return address is pushed).
  std::uintptr_t relative;
};

struct CallerState {
  std::intptr_t stack_moved;  // the stack pointer after the call less the one before
  std::uint32_t changed;      // a bit per callee-kept register it changed, in the order above
  int result;                 // what the call returned
};

static_assert(offsetof(CheckedCall, fn) == ZEL_CHECKED_FN, "stub layout");
static_assert(offsetof(CheckedCall, relative) == ZEL_CHECKED_RELATIVE, "stub layout");
static_assert(offsetof(CallerState, changed) == ZEL_STATE_CHANGED, "stub layout");
static_assert(offsetof(CallerState, result) == ZEL_STATE_RESULT, "stub layout");

extern "C" void zelCheckedCall(const CheckedCall* call, CallerState* state);

inline CallerState CheckCall(CipherCall fn, const void* data, int nb, int nk, const void* iv,
                             const void* key, unsigned length) {
  auto word = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  const CheckedCall call{
      {word(data), std::uintptr_t(nb), std::uintptr_t(nk), word(iv), word(key), length}, fn, 0};
  CallerState state{-1, ~0u, -1};
  zelCheckedCall(&call, &state);
  return state;
}

// A checked call whose data, vector and key are those of `call` with the
// bits of `call.relative` applied; the call's result and code too.
inline CallerState CheckCall(const CheckedCall& call, Outcome* outcome) {
  CallerState state{-1, ~0u, -1};
  SetLastError(kSentinel);
  zelCheckedCall(&call, &state);
  *outcome = {state.result, GetLastError()};
  return state;
}

}  // namespace zel_test

#endif  // __ASSEMBLER__
#endif  // ZELLIB_TESTS_WINE_CHECKED_CALL_H
