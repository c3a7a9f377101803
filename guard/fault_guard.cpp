// see fault_guard.h. The architecture-neutral half: what a guard takes, the
// report, the C++ exceptions kept off the frame, and the translator.

#include "guard/fault_guard.h"

#include <exception>

#include "guard/guard_frame.h"
#include "guard/guard_pages.h"
#include "platform/last_error.h"

namespace zel {
namespace {

DWORD g_translatorSlot = TLS_OUT_OF_INDEXES;

// TlsGetValue clears the thread's last-error value, which a call that is
// placing its code must keep.
void* ReadSlot(DWORD slot) {
  const KeepLastError saved;
  return TlsGetValue(slot);
}

void WriteSlot(DWORD slot, void* value) {
  const KeepLastError saved;
  TlsSetValue(slot, value);
}

// The guarded function as the frame runs it: a C++ exception is caught
// here, inside the guard, and thrown again once the frame is left.
struct CatchingCall {
  GuardedFunction fn;
  void* context;
  std::exception_ptr escaped;
};

void RunCatching(void* p) {
  CatchingCall* call = static_cast<CatchingCall*>(p);
  try {
    call->fn(call->context);
  } catch (...) {
    call->escaped = std::current_exception();
  }
}

}  // namespace

bool StartFaultGuards() {
  g_translatorSlot = TlsAlloc();
  return g_translatorSlot != TLS_OUT_OF_INDEXES;
}

void StopFaultGuards() {
  if (g_translatorSlot != TLS_OUT_OF_INDEXES) TlsFree(g_translatorSlot);
  g_translatorSlot = TLS_OUT_OF_INDEXES;
}

FaultTranslator SetThreadFaultTranslator(FaultTranslator translator) {
  if (g_translatorSlot == TLS_OUT_OF_INDEXES) return nullptr;
  FaultTranslator previous = reinterpret_cast<FaultTranslator>(ReadSlot(g_translatorSlot));
  WriteSlot(g_translatorSlot, reinterpret_cast<void*>(translator));
  return previous;
}

bool RunGuarded(GuardedFunction fn, void* context, FaultReport* fault,
                const AbandonAction* on_abandon, StackRange* unwind_area) {
  if (unwind_area != nullptr) *unwind_area = {nullptr, nullptr};
  fault->pointers.ExceptionRecord = &fault->record;
  fault->pointers.ContextRecord = &fault->context;
  CatchingCall call{fn, context, nullptr};
  GuardHandlerState state{fault, on_abandon, nullptr, 0, nullptr};
  if (zel_guarded_call(&state, RunCatching, &call) != 0) {
    if (call.escaped) std::rethrow_exception(call.escaped);
    if (unwind_area != nullptr) {
      unsigned char* low = static_cast<unsigned char*>(state.unwind_area);
      *unwind_area = {low, low + kUnwindAreaBytes};
    }
    return true;
  }
  RearmGuardPage(fault->record);
  return false;
}

bool RunTranslated(GuardedFunction fn, void* context, const AbandonAction* on_abandon,
                   StackRange* unwind_area) {
  FaultReport fault;
  if (RunGuarded(fn, context, &fault, on_abandon, unwind_area)) return true;
  if (g_translatorSlot == TLS_OUT_OF_INDEXES) return false;
  if (auto translate = reinterpret_cast<FaultTranslator>(ReadSlot(g_translatorSlot)))
    translate(fault.record.ExceptionCode, &fault.pointers);
  return false;
}

}  // namespace zel
