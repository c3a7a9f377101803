// The three exported calls. Each takes these steps, in this order:
// 1. The stack bound. It ends the call at once with ERR_FATAL, touching
//    nothing. It also refuses a stack the thread block does not describe,
//    and counts a host's own stack from the limit the block gives it.
// 2. The thread's emulated-TLS block, so that the call's first C++
//    exception cannot fail for want of memory. Without it the call ends with
//    ERR_FATAL and throws nothing.
// 3. The fiber's mark. It refuses, with ERR_FATAL, a call nested in a live
//    one on the same thread or fiber.
// 4. The fault translator, recorded for this thread. Faults are then
//    translated on every thread, not only on the one that loaded the module.
// 5. The body, inside the trap frame.
// 6. Last, the call's way out (api/call_exit.h): the engine given back, the
//    stack the call used and the vector registers wiped.
//
// Calls on different threads run side by side. Each takes an engine of its
// own (api/engine_set.h), and nothing a call does waits for another.

#include <windows.h>

#include "api/ZelLib.h"
#include "api/bodies.h"
#include "api/call_exit.h"
#include "api/call_mark.h"
#include "api/call_stack.h"
#include "api/call_state.h"
#include "api/trap_frame.h"
#include "failure/fault_translator.h"
#include "guard/fault_guard.h"
#include "platform/stack_room.h"
#include "runtime/emulated_tls.h"

namespace {

// `body` is an int(CallState*) over the exported call's own arguments.
// `cfa` is the exported function's canonical frame address, from which the
// call's top is counted (api/call_stack.h).
template <class Body>
int RunExported(Body& body, const void* cfa) {
  zel::CallState call(zel::CallTop(cfa));
  if (!zel::HasStackRoom(zel::kCallStackBytes) || !zel::PrepareThreadLocals() ||
      !zel::MarkCallStart(&call)) {
    SetLastError(ERR_FATAL);
    return 0;
  }
  zel::InstallFaultTranslator();
  const zel::AbandonAction on_unwind{zel::EndUnwoundCall, &call};
  zel::BodyEnd end;
  const int result = zel::RunInTrapFrame(body, &call, &on_unwind, &end);
  zel::EndCall(&call, end.returned ? zel::WayOut::kReturned : zel::WayOut::kCaught, end.untouched);
  return result;
}

}  // namespace

extern "C" int ZELLIB_CALL encrypt(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                   const char* key, unsigned int length) {
  auto body = [&](zel::CallState* call) {
    return zel::EncryptBody(call, data, Nb, Nk, iv, key, length);
  };
  return RunExported(body, __builtin_dwarf_cfa());
}

extern "C" int ZELLIB_CALL encryptKeys(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                       char* key, unsigned int length) {
  auto body = [&](zel::CallState* call) {
    return zel::EncryptKeysBody(call, data, Nb, Nk, iv, key, length);
  };
  return RunExported(body, __builtin_dwarf_cfa());
}

extern "C" int ZELLIB_CALL decrypt(unsigned char* data, int Nb, int Nk, const unsigned char* iv,
                                   const char* key, unsigned int length) {
  auto body = [&](zel::CallState* call) {
    return zel::DecryptBody(call, data, Nb, Nk, iv, key, length);
  };
  return RunExported(body, __builtin_dwarf_cfa());
}
