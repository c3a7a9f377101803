// The guard's frame: the per-architecture half of the fault guards
// (fault_guard.h), one assembly routine and its exception handler per
// architecture.
//
// zel_guarded_call runs fn(context) inside a frame that carries the
// platform's exception registration for it: on x86 a record on the
// thread's fs:[0] chain, on x86-64 a handler named in the routine's unwind
// data. For every exception that reaches the frame, its handler asks the
// shared half below what to do. When the guard takes a fault, the handler
// unwinds the frames inside the guard (each gets its unwinding call) and
// resumes at the routine's landing point, from which zel_guarded_call
// returns 0; it never returns to the dispatcher. When an unwind for a frame
// further out passes the guard, the handler runs its abandon action.
//
// fn must let no C++ exception out: none may pass the registration.
#ifndef ZELLIB_GUARD_GUARD_FRAME_H
#define ZELLIB_GUARD_GUARD_FRAME_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "guard/fault_guard.h"
#include "guard/guard_frame_layout.h"

namespace zel {

// What the frame's handler is to do with one guard, on the guard's caller's
// stack: where to copy a fault's description, what to run when an unwind
// passes the guard.
struct GuardHandlerState {
  FaultReport* fault;
  const AbandonAction* on_abandon;
  // The last exception the guard passed on, and its stack pointer.
  const EXCEPTION_RECORD* passed;
  std::uintptr_t passed_stack_pointer;
  // Where the frame's unwind area begins (its lowest address), written by
  // zel_guarded_call before it calls fn; kUnwindAreaBytes long.
  void* unwind_area;
};

#if defined(__x86_64__)
static_assert(offsetof(GuardHandlerState, unwind_area) == ZEL_X64_STATE_UNWIND_AREA);
constexpr std::size_t kUnwindAreaBytes = ZEL_X64_UNWIND_AREA;
#else
static_assert(offsetof(GuardHandlerState, unwind_area) == ZEL_X86_STATE_UNWIND_AREA);
constexpr std::size_t kUnwindAreaBytes = ZEL_X86_UNWIND_AREA;
#endif

// The handler's three steps, inline so that the frame's halves need nothing
// of the neutral half (fault_guard.cpp) that builds on them.

// True when `code` is a structured exception that a guard takes.
inline bool IsGuardedFault(DWORD code) {
  const bool error_severity = (code & 0xC0000000u) == 0xC0000000u;
  const bool application_defined = (code & 0x20000000u) != 0;
  return (error_severity && !application_defined) || code == STATUS_GUARD_PAGE_VIOLATION;
}

// True when the guard takes this exception (not an unwinding call).
inline bool GuardTakes(const EXCEPTION_RECORD& record) {
  return (record.ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) == 0 &&
         IsGuardedFault(record.ExceptionCode);
}

// Copies the description of a fault the guard takes into its report, whose
// context is zeroed here rather than before every guarded call: a call that
// does not fault never reads it.
inline void RecordFault(GuardHandlerState* state, const EXCEPTION_RECORD& record) {
  FaultReport* out = state->fault;
  std::memset(&out->context, 0, sizeof out->context);
  out->record = record;
  out->record.ExceptionRecord = nullptr;  // nested records are not copied
}

// The guard passes this exception on; its context's stack pointer is `sp`.
inline void RecordPassed(GuardHandlerState* state, const EXCEPTION_RECORD* record,
                         std::uintptr_t sp) {
  state->passed = record;
  state->passed_stack_pointer = sp;
}

// The stack pointer of the innermost frame of this module's that runs
// below `high` and below the system's frames that called this one: the
// frame that raised the exception being unwound, or that called the system
// service that raised it. Found by unwinding from here (x86-64, from the
// image's unwind data); 0 when it cannot be found (32-bit x86, which has no
// unwind data to go by).
std::uintptr_t RaisingFrameBelow(std::uintptr_t high);

// An unwind for a frame further out, for the exception `record`, passes the
// guard whose frame is at `establisher`.
//
// The unwinder runs on the stack of the dispatch of the exception it
// unwinds, below that exception's stack pointer; this frame is one of its
// callees (kept out of line so that it has a frame of its own to compare
// with). A stack pointer that is not between this frame and the guard's
// belongs to some other exception.
//
// A guard that never saw the exception (a host's vectored handler left the
// dispatch with longjmp) looks for the frame that raised it below the
// unwind area, where the guarded code's frames lie.
inline __attribute__((noinline)) void AbandonGuard(GuardHandlerState* state,
                                                   const EXCEPTION_RECORD* record,
                                                   const void* establisher) {
  if (state->on_abandon == nullptr) return;
  DeadStack dead{nullptr, nullptr};
  const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(establisher);
  std::uintptr_t low = state->passed_stack_pointer;
  if (record != state->passed)
    low = RaisingFrameBelow(reinterpret_cast<std::uintptr_t>(state->unwind_area));
  if (low > here && low < top) {
    dead.low = reinterpret_cast<void*>(low);
    dead.high = reinterpret_cast<void*>(top);
  }
  state->on_abandon->run(state->on_abandon->context, dead);
}

}  // namespace zel

// 1 when fn(context) returned, 0 when the guard took a fault.
extern "C" int zel_guarded_call(zel::GuardHandlerState* state, zel::GuardedFunction fn,
                                void* context);

#endif  // ZELLIB_GUARD_GUARD_FRAME_H
