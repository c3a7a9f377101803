// The trap frame around every exported call: nothing raised while a call runs
// reaches the host. It makes sure the library object exists, runs the body
// under a fault guard, and turns what escapes into a result of 0, a line in
// g_errorText and a code, in that order (the code is placed last):
//
//   std::bad_alloc             "%s" what()                  ERR_FATAL, library object discarded
//   InvalidParameterException  "%d : %x" line, reserved     ERR_INVALID_PARAMETER
//   CSEHException (any class)  "%s( %x ) Address: %p"       ERR_FATAL
//
// After a parameter failure or a fault the library object and its engine
// stay, but the engine's key part is cleared: the interrupted call's key
// schedule does not linger. A fault on a thread without a translator (none
// is expected: each call records one) ends with ERR_FATAL and no text.
//
// When an unwind for a frame of the host's further out passes the body's
// guard, nothing of the trap frame runs; `on_abandon` does instead.
#ifndef ZELLIB_API_TRAP_FRAME_H
#define ZELLIB_API_TRAP_FRAME_H

class CZelLib;

namespace zel {
struct AbandonAction;
}

// The body of one call, given the library object.
using CallBody = int (*)(CZelLib* lib, void* arguments);

// Returns the body's result, or 0 after a caught failure. `*body_returned`
// says which: true when the body returned (whatever its result), false after
// a fault or a C++ exception, which reach deeper into the stack than any
// body that returns.
int RunInTrapFrame(CallBody body, void* arguments, const zel::AbandonAction* on_abandon,
                   bool* body_returned);

#endif  // ZELLIB_API_TRAP_FRAME_H
