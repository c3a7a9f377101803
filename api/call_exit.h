// Every way out of an exported call, in one place: what each does with the
// call's engine, with the stack the call used below its caller, with the
// vector registers and with the fiber's mark (api/call_mark.h).
//
//   way out       engine                         stack below the caller        registers
//   returned      given back: its key part is    burnt as deep as a call that  zeroed
//                 clear already (the CBC pass    returns reaches, passing over
//                 clears it; a failed data       the guard's unwind area
//                 probe freed the engine)
//   caught        key part cleared, given back   the whole bound burnt         zeroed
//   unwound       key part cleared, given back   burnt from the unwound        zeroed
//                                                exception's stack pointer up
//                                                to the guard
//   gone          key part cleared once the      out of reach                  out of reach
//                 module learns of it; never
//                 used again (engine_set.h)
//   process ends  every engine's key part        out of reach: the other       out of reach
//                 cleared in place, held or not  threads were stopped anywhere
//
// "Unwound": a handler of the host's further out took an exception raised
// inside the call and unwinds it; the guard runs this as the unwind passes.
// "Gone": the call's thread was terminated or its fiber deleted inside it,
// or a host handler resumed further out without unwinding it; no code of
// the call runs again, and the module learns of it from the fiber's mark.
//
// An engine given back after its library object was discarded is freed
// (wiped) instead of kept. The thread's last-error value is kept across
// each way out: the call's code is placed before.
#ifndef ZELLIB_API_CALL_EXIT_H
#define ZELLIB_API_CALL_EXIT_H

#include "api/call_state.h"
#include "guard/fault_guard.h"

namespace zel {

enum class WayOut { kReturned, kCaught, kUnwound };

// Ends `call`, whose body ended by `way`. `stack` is the guard's unwind area
// for a body that returned (the burn passes over it: such a body never
// wrote it), the stack the unwound body left for kUnwound (burnt), and
// unused after a caught failure. Runs in the exported function's frame, or
// on the unwinder's stack below the guard for kUnwound.
void EndCall(CallState* call, WayOut way, const StackRange& stack);

// The guard's abandon action: EndCall(call, WayOut::kUnwound, dead), with
// `call` the CallState.
void EndUnwoundCall(void* call, const DeadStack& dead);

// The call whose top was `top` (api/call_state.h) is gone.
void EndGoneCall(const void* top);

// The process is ending: no lock is taken and nothing is freed, since the
// threads it stopped may have held any lock.
void EndEveryCallAtProcessExit();

}  // namespace zel

#endif  // ZELLIB_API_CALL_EXIT_H
