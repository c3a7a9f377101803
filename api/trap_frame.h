// The trap frame around every exported call: nothing raised while a call runs
// reaches the host. It makes sure the library object exists, runs the body
// under a fault guard, and turns what escapes into a result of 0, a line in
// g_errorText and a code, in that order (the code is placed last):
//
//   std::bad_alloc             "%s" what()                  ERR_FATAL, library object discarded
//   InvalidParameterException  "%d : %x" line, reserved     ERR_INVALID_PARAMETER
//   CSEHException (any class)  "%s( %x ) Address: %p"       ERR_FATAL
//
// After a parameter failure or a fault the library object stays. A fault on
// a thread without a translator (none is expected: each call records one)
// ends with ERR_FATAL and no text. What becomes of the call's engine, on
// every way out, is api/call_exit.h's.
//
// When an unwind for a frame of the host's further out passes the body's
// guard, nothing of the trap frame runs; `on_abandon` does instead.
//
// The body's type is kept up to the fault guard, whose RunTranslated is the
// one place it is erased (to cross the guard's assembly frame).
#ifndef ZELLIB_API_TRAP_FRAME_H
#define ZELLIB_API_TRAP_FRAME_H

#include <new>

#include "api/call_state.h"
#include "api/library.h"
#include "failure/invalid_parameter_exception.h"
#include "failure/seh_exception.h"
#include "guard/fault_guard.h"

namespace zel {

// What the trap frame does with each way a body can fail (trap_frame.cpp);
// each places its code and returns 0.
int FailUntranslatedFault();
int FailOutOfMemory(const std::bad_alloc& e);
int FailInvalidParameter(const InvalidParameterException& e);
int FailFault(const CSEHException& e);

// How a body ended, for the burn of the stack it used.
struct BodyEnd {
  // True when the body returned (whatever its result); false after a fault
  // or a C++ exception, which reach deeper into the stack than any body that
  // returns.
  bool returned = false;
  // When it returned: the fault guard's unwind area, between the trap frame
  // and the body's frames, which a body that returned never wrote.
  StackRange untouched{nullptr, nullptr};
};

// Runs body(call), an int(CallState*), under the trap frame. Returns the
// body's result, or 0 after a caught failure; `*end` says which.
template <class Body>
int RunInTrapFrame(Body& body, CallState* call, const AbandonAction* on_abandon, BodyEnd* end) {
  *end = BodyEnd();
  try {
    int result = 0;
    auto steps = [&body, call, &result] {
      EnsureLibrary();
      result = body(call);
    };
    if (RunTranslated(steps, on_abandon, &end->untouched)) {
      end->returned = true;
      return result;
    }
    return FailUntranslatedFault();
  } catch (const std::bad_alloc& e) {
    return FailOutOfMemory(e);
  } catch (const InvalidParameterException& e) {
    return FailInvalidParameter(e);
  } catch (const CSEHException& e) {
    return FailFault(e);
  }
}

}  // namespace zel

#endif  // ZELLIB_API_TRAP_FRAME_H
