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
#ifndef ZELLIB_PLATFORM_GUARD_FRAME_H
#define ZELLIB_PLATFORM_GUARD_FRAME_H

#include <windows.h>

#include <cstdint>

#include "platform/fault_guard.h"

namespace zel {

// One guard's state, on its caller's stack.
struct GuardState {
  FaultReport* fault;
  const AbandonAction* on_abandon;
  // The last exception the guard passed on, and its stack pointer.
  const EXCEPTION_RECORD* passed;
  std::uintptr_t passed_stack_pointer;
};

// True when the guard takes this exception (not an unwinding call).
bool GuardTakes(const EXCEPTION_RECORD& record);
// Copies the description of a fault the guard takes into its report.
void RecordFault(GuardState* state, const EXCEPTION_RECORD& record);
// The guard passes this exception on; its context's stack pointer is `sp`.
void RecordPassed(GuardState* state, const EXCEPTION_RECORD* record, std::uintptr_t sp);
// An unwind for a frame further out, for the exception `record`, passes the
// guard whose frame is at `establisher`.
void AbandonGuard(GuardState* state, const EXCEPTION_RECORD* record, const void* establisher);

}  // namespace zel

// 1 when fn(context) returned, 0 when the guard took a fault.
extern "C" int zel_guarded_call(zel::GuardState* state, zel::GuardedFunction fn, void* context);

#endif  // ZELLIB_PLATFORM_GUARD_FRAME_H
