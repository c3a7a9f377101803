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

#include "guard/fault_guard.h"

namespace zel {

// One guard's state, on its caller's stack.
struct GuardState {
  FaultReport* fault;
  const AbandonAction* on_abandon;
};

// True when the guard takes this exception (not an unwinding call).
bool GuardTakes(const EXCEPTION_RECORD& record);
// Copies the description of a fault the guard takes into its report.
void RecordFault(GuardState* state, const EXCEPTION_RECORD& record);
// An unwind for a frame further out passes the guard.
void AbandonGuard(GuardState* state);

}  // namespace zel

// 1 when fn(context) returned, 0 when the guard took a fault.
extern "C" int zel_guarded_call(zel::GuardState* state, zel::GuardedFunction fn, void* context);

#endif  // ZELLIB_GUARD_GUARD_FRAME_H
