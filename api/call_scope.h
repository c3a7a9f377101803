// A call's hold on the module: the lock that serialises the exported calls
// (they share one engine, whose key schedule two overlapping calls would
// overwrite), and what every exit of a call releases.
//
// The lock is a record of its holder (thread and call frame) kept under an
// SRW lock and a condition variable: no handle and no kernel object, so no
// code has to run at load for it and an uncontended call stays in user mode.
// DllMain never takes it (it runs under the loader lock, and a call holding
// this lock may be loading a system DLL).
//
// The lock outlives no holder. A waiter that has waited for a while looks at
// the holder: a thread that no longer exists (it was terminated, or a host
// handler ended it during the call's fault) gives the lock up to it. So does
// the calling thread itself when its earlier call's frame is gone (the
// stack pointer is above it: a host handler resumed in its own frame without
// unwinding the call). The taker then abandons the engine (api/library.h)
// and runs. A call nested inside a live call on the same thread fails.
//
// A call ends in one of two ways: it returns, after its code is placed
// (LeaveCall), or an unwind for a frame of the host's further out passes it
// (AbandonCall, run by the fault guard, since no code of the call runs
// after that).
#ifndef ZELLIB_API_CALL_SCOPE_H
#define ZELLIB_API_CALL_SCOPE_H

#include "guard/fault_guard.h"

// Takes the lock for a call whose frame is `frame` (an address in the
// exported function's frame), waiting for a call on another thread to end.
// False, at once and without the lock, when the calling thread is already
// inside a live call (a host handler that calls in while the module's own
// fault is being dispatched): waiting would never end.
bool EnterCall(const void* frame);

// The frame the holder's call recorded: the calling thread's stack below it
// belongs to the call. Read by the holder only.
const void* CallFrame();

// Releases the lock; the thread's last-error code survives.
void LeaveCall();

// Burns the dead stack the interrupted call left (`dead`) and zeroes the
// vector registers, clears the engine's key part, which the call may have
// left, and releases the lock.
void AbandonCall(void* unused, const zel::DeadStack& dead);

#endif  // ZELLIB_API_CALL_SCOPE_H
