// The three exported calls. Each takes these steps, in this order:
// 1. The stack bound and the re-entry check. Either ends the call at once
//    with ERR_FATAL, touching nothing. The bound also refuses a stack the
//    thread block does not describe.
// 2. The call lock, since calls share one engine.
// 3. The thread's emulated-TLS block, so that the call's first C++
//    exception cannot fail for want of memory. Without it the call ends with
//    ERR_FATAL and throws nothing.
// 4. The fault translator, recorded for this thread. Faults are then
//    translated on every thread, not only on the one that loaded the module.
// 5. The body, inside the trap frame.
// 6. Last, the stack the call used and the vector registers are wiped.

#include <windows.h>

#include "api/ZelLib.h"
#include "api/bodies.h"
#include "api/call_scope.h"
#include "api/call_stack.h"
#include "api/trap_frame.h"
#include "cipher/secure_zero.h"
#include "cipher/vector_wipe.h"
#include "failure/fault_translator.h"
#include "guard/fault_guard.h"
#include "platform/last_error.h"
#include "platform/stack_room.h"
#include "runtime/emulated_tls.h"
#include "testbuild/test_switches.h"

namespace {

const zel::AbandonAction kAbandonCall{AbandonCall, nullptr};

// Nothing of a call outlives it, on every path: its frames all lie below
// this one (the body is reached through the guard's assembly frame, which no
// compiler folds into this one), so the stack burnt here is theirs. A body
// that returned reached no deeper than the good-call depth, and left the
// guard's unwind area as it was: the burn passes over that. After a fault or
// a C++ exception (the system's dispatch and a saved processor context below
// the fault, the unwinding in the guard's area) the whole bound is burnt.
// Then the vector registers, which no callee restores. The call's code is
// kept across: the burn may grow the stack into pages the system commits on
// first touch, which under Wine can reset it.
void WipeWhatTheCallLeft(const BodyEnd& end) {
  const zel::KeepLastError code;
  if (zel::test::StackIsBurnt()) {
    if (end.returned) {
      const unsigned char* skip_low = static_cast<unsigned char*>(end.untouched.low);
      if (skip_low != nullptr) skip_low -= zel::test::BurnSkipsFurtherDown();
      zel::BurnStack(zel::test::ReturnedCallBurn(kReturnedCallStackBytes), skip_low,
                     end.untouched.high);
    } else {
      zel::BurnStack(kCallStackBytes);
    }
  }
  zel::WipeVectorRegisters();
}

// `body` is an int(CZelLib*) over the exported call's own arguments; it
// lies in the exported function's frame, the call's frame.
template <class Body>
int RunExported(Body& body) {
  if (zel::StackRoom() < kCallStackBytes || !EnterCall(&body)) {
    SetLastError(ERR_FATAL);
    return 0;
  }
  if (!zel::PrepareThreadLocals()) {
    LeaveCall();
    SetLastError(ERR_FATAL);
    return 0;
  }
  zel::InstallFaultTranslator();
  BodyEnd end;
  const int result = RunInTrapFrame(body, &kAbandonCall, &end);
  WipeWhatTheCallLeft(end);
  LeaveCall();
  return result;
}

}  // namespace

extern "C" int ZELLIB_CALL encrypt(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                   const char* key, unsigned int length) {
  auto body = [&](CZelLib* lib) { return EncryptBody(lib, data, Nb, Nk, iv, key, length); };
  return RunExported(body);
}

extern "C" int ZELLIB_CALL encryptKeys(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                       char* key, unsigned int length) {
  auto body = [&](CZelLib* lib) { return EncryptKeysBody(lib, data, Nb, Nk, iv, key, length); };
  return RunExported(body);
}

extern "C" int ZELLIB_CALL decrypt(unsigned char* data, int Nb, int Nk, const unsigned char* iv,
                                   const char* key, unsigned int length) {
  auto body = [&](CZelLib* lib) { return DecryptBody(lib, data, Nb, Nk, iv, key, length); };
  return RunExported(body);
}
