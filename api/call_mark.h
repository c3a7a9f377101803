// Each fiber's mark of the exported call it is in: a call nested in a live
// call on the same fiber is refused at once, and a call that its fiber left
// without ending it is known to be gone. Nothing here waits or locks.
//
// The mark is the value of a fiber-local slot of the module's own (taken at
// process attach, given back at detach; the host's slots are not touched):
//   - while a call runs, its top (api/call_state.h), set when it starts
//     and cleared by each of its ways out (api/call_exit.h);
//   - between calls, the engine record the fiber's last call used, tagged
//     in its lowest bit (records and tops are word-aligned): the next
//     call's first choice, so that a thread keeps to one record and calls
//     on other threads do not pull its lines to their cores.
// A fiber-local slot, not a thread-local one: a fiber that a host switches
// to while another fiber of the thread is inside a call is not inside it.
//
// A call that finds a top in its fiber's mark:
//   - below that top: it is nested in that call (a host's vectored handler
//     calling in during the outer call's fault), and is refused;
//   - at or above it, on the stack the thread block describes: that call's
//     frames are gone (a host handler resumed further out without unwinding
//     it), so the call is gone (engine_set.h), and this one runs;
//   - on no stack the thread block describes (a host that switches stacks
//     by hand, leaving a call on another): nothing is known of that call,
//     and this one is refused.
// The system clears a thread's mark when the thread ends and a fiber's when
// it is deleted, calling the slot's callback first: a mark that still holds
// a top then names a call that is gone. A thread terminated inside a call
// gets no callback: its engine stays held until unload, which wipes it.
#ifndef ZELLIB_API_CALL_MARK_H
#define ZELLIB_API_CALL_MARK_H

#include "api/call_state.h"

namespace zel {

// Takes the slot; false if the system has none left. At process attach.
bool StartCallMarks();
// Gives the slot back; the system hands every mark left to the callback
// first. At process detach (an unload), before the records are freed.
void StopCallMarks();

// Marks the calling fiber as inside `call`, and sets the call's hint. False,
// with nothing marked, when the call must be refused: it is nested in a live
// call, or a call of this fiber on another stack is in progress, or the
// system has no memory for the fiber's slots.
bool MarkCallStart(CallState* call);

// Marks the fiber as outside any call, with the call's record (or its hint)
// for the next call. Keeps the thread's last-error value.
void MarkCallEnd(const CallState& call);

}  // namespace zel

#endif  // ZELLIB_API_CALL_MARK_H
