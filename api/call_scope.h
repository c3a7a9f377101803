// A call's hold on the module: the lock that serialises the exported calls
// (they share one engine, whose key schedule two overlapping calls would
// overwrite), and what every exit of a call releases.
//
// An SRW lock needs no initialisation and no handle, so no code has to run
// at load for it, and DllMain never takes it (it runs under the loader lock,
// and a call holding this lock may be loading a system DLL).
//
// A call ends in one of two ways: it returns, after its code is placed
// (LeaveCall), or an unwind for a frame of the host's further out passes it
// (AbandonCall, run by the fault guard, since no code of the call runs
// after that).
#ifndef ZELLIB_API_CALL_SCOPE_H
#define ZELLIB_API_CALL_SCOPE_H

// Takes the lock, waiting for a call on another thread to end. False, at
// once and without the lock, when the calling thread is already inside a
// call (a host handler that calls in while the module's own fault is being
// dispatched): waiting would never end.
bool EnterCall();

// Releases the lock; the thread's last-error code survives.
void LeaveCall();

// Clears the engine's key part, which the interrupted call may have left,
// and releases the lock.
void AbandonCall(void* unused);

#endif  // ZELLIB_API_CALL_SCOPE_H
