// The three exported calls. Each one: a stack bound and a re-entry check,
// which end the call at once with ERR_FATAL, touching nothing; then the call
// lock (calls share one engine), the fault translator recorded for this
// thread (so faults on every thread are translated, not only on the one
// that loaded the module), and the body inside the trap frame; last, the
// stack the call used and the vector registers are wiped.

#include "api/exports.h"

#include <windows.h>

#include "api/call_scope.h"
#include "api/call_stack.h"
#include "cipher/secure_zero.h"
#include "cipher/vector_wipe.h"
#include "failure/fault_translator.h"
#include "platform/fault_guard.h"
#include "platform/stack_room.h"
#include "platform/test_switches.h"

namespace {

struct CallArguments {
  std::uint8_t* data;
  int nb;
  int nk;
  std::uint8_t* iv;
  char* key;
  std::uint32_t length;
};

const zel::AbandonAction kAbandonCall{AbandonCall, nullptr};

// Nothing of a call outlives it, on every path: its frames all lie below
// this one (the body is reached through a pointer and the guard's assembly
// frame, which no compiler folds into this one), so the stack burnt here is
// theirs. A body that returned reached no deeper than the good-call depth;
// after a fault or a C++ exception (the system's dispatch and a saved
// processor context below the fault) the whole bound is burnt. Then the
// vector registers, which no callee restores. The call's code is kept
// across: the burn may grow the stack into pages the system commits on first
// touch, which under Wine can reset it.
void WipeWhatTheCallLeft(bool body_returned) {
  const DWORD code = GetLastError();
  if (zel::test::StackIsBurnt())
    zel::BurnStack(body_returned ? zel::test::ReturnedCallBurn(kReturnedCallStackBytes)
                                 : kCallStackBytes);
  zel::WipeVectorRegisters();
  SetLastError(code);
}

int RunExported(CallBody body, CallArguments* arguments) {
  if (zel::StackRoom() < kCallStackBytes || !EnterCall()) {
    SetLastError(ERR_FATAL);
    return 0;
  }
  InstallFaultTranslator();
  bool body_returned = false;
  const int result = RunInTrapFrame(body, arguments, &kAbandonCall, &body_returned);
  WipeWhatTheCallLeft(body_returned);
  LeaveCall();
  return result;
}

int CallEncrypt(CZelLib* lib, void* p) {
  const CallArguments* a = static_cast<CallArguments*>(p);
  return EncryptBody(lib, a->data, a->nb, a->nk, a->iv, a->key, a->length);
}

int CallEncryptKeys(CZelLib* lib, void* p) {
  const CallArguments* a = static_cast<CallArguments*>(p);
  return EncryptKeysBody(lib, a->data, a->nb, a->nk, a->iv, a->key, a->length);
}

int CallDecrypt(CZelLib* lib, void* p) {
  const CallArguments* a = static_cast<CallArguments*>(p);
  return DecryptBody(lib, a->data, a->nb, a->nk, a->iv, a->key, a->length);
}

}  // namespace

// The key and, for decrypt, the vector are only read; the shared argument
// block holds them without const.
extern "C" int ZELLIB_CALL encrypt(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                   const char* key, unsigned int length) {
  CallArguments a{data, Nb, Nk, iv, const_cast<char*>(key), length};
  return RunExported(CallEncrypt, &a);
}

extern "C" int ZELLIB_CALL encryptKeys(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                       char* key, unsigned int length) {
  CallArguments a{data, Nb, Nk, iv, key, length};
  return RunExported(CallEncryptKeys, &a);
}

extern "C" int ZELLIB_CALL decrypt(unsigned char* data, int Nb, int Nk, const unsigned char* iv,
                                   const char* key, unsigned int length) {
  CallArguments a{data, Nb, Nk, const_cast<unsigned char*>(iv), const_cast<char*>(key), length};
  return RunExported(CallDecrypt, &a);
}
