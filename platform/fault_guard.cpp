// see fault_guard.h. The architecture-neutral half: what a guard takes, the
// report, the C++ exceptions kept off the frame, and the translator.

#include "platform/fault_guard.h"

#include <cstring>
#include <exception>

#include "platform/guard_frame.h"
#include "platform/guard_pages.h"

namespace zel {
namespace {

DWORD g_translatorSlot = TLS_OUT_OF_INDEXES;

// TlsGetValue clears the thread's last-error value, which a call that is
// placing its code must keep.
void* ReadSlot(DWORD slot) {
  const DWORD saved = GetLastError();
  void* value = TlsGetValue(slot);
  SetLastError(saved);
  return value;
}

void WriteSlot(DWORD slot, void* value) {
  const DWORD saved = GetLastError();
  TlsSetValue(slot, value);
  SetLastError(saved);
}

// The guarded function as the frame runs it: a C++ exception is caught
// here, inside the guard, and thrown again once the frame is left.
struct Guarded {
  GuardedFunction fn;
  void* context;
  std::exception_ptr escaped;
};

void RunCatching(void* p) {
  Guarded* guarded = static_cast<Guarded*>(p);
  try {
    guarded->fn(guarded->context);
  } catch (...) {
    guarded->escaped = std::current_exception();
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

bool IsGuardedFault(DWORD code) {
  const bool error_severity = (code & 0xC0000000u) == 0xC0000000u;
  const bool application_defined = (code & 0x20000000u) != 0;
  return (error_severity && !application_defined) || code == STATUS_GUARD_PAGE_VIOLATION;
}

bool GuardTakes(const EXCEPTION_RECORD& record) {
  return (record.ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) == 0 &&
         IsGuardedFault(record.ExceptionCode);
}

void RecordFault(GuardState* state, const EXCEPTION_RECORD& record) {
  FaultReport* out = state->fault;
  out->record = record;
  out->record.ExceptionRecord = nullptr;  // nested records are not copied
}

void RecordPassed(GuardState* state, const EXCEPTION_RECORD* record, std::uintptr_t sp) {
  state->passed = record;
  state->passed_stack_pointer = sp;
}

// The unwinder runs on the stack of the dispatch of the exception it
// unwinds, below that exception's stack pointer; this frame is one of its
// callees. A stack pointer that is not between this frame and the guard's
// belongs to some other exception.
__attribute__((noinline)) void AbandonGuard(GuardState* state, const EXCEPTION_RECORD* record,
                                            const void* establisher) {
  if (state->on_abandon == nullptr) return;
  DeadStack dead{nullptr, nullptr};
  const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(establisher);
  const std::uintptr_t low = state->passed_stack_pointer;
  if (record == state->passed && low > here && low < top) {
    dead.low = reinterpret_cast<void*>(low);
    dead.high = reinterpret_cast<void*>(top);
  }
  state->on_abandon->run(state->on_abandon->context, dead);
}

FaultTranslator SetThreadFaultTranslator(FaultTranslator translator) {
  if (g_translatorSlot == TLS_OUT_OF_INDEXES) return nullptr;
  FaultTranslator previous = reinterpret_cast<FaultTranslator>(ReadSlot(g_translatorSlot));
  WriteSlot(g_translatorSlot, reinterpret_cast<void*>(translator));
  return previous;
}

bool RunGuarded(GuardedFunction fn, void* context, FaultReport* fault,
                const AbandonAction* on_abandon) {
  std::memset(&fault->context, 0, sizeof fault->context);
  fault->pointers.ExceptionRecord = &fault->record;
  fault->pointers.ContextRecord = &fault->context;
  Guarded guarded{fn, context, nullptr};
  GuardState state{fault, on_abandon, nullptr, 0};
  if (zel_guarded_call(&state, RunCatching, &guarded) != 0) {
    if (guarded.escaped) std::rethrow_exception(guarded.escaped);
    return true;
  }
  RearmGuardPage(fault->record);
  return false;
}

bool RunTranslated(GuardedFunction fn, void* context, const AbandonAction* on_abandon) {
  FaultReport fault;
  if (RunGuarded(fn, context, &fault, on_abandon)) return true;
  if (g_translatorSlot == TLS_OUT_OF_INDEXES) return false;
  if (auto translate = reinterpret_cast<FaultTranslator>(ReadSlot(g_translatorSlot)))
    translate(fault.record.ExceptionCode, &fault.pointers);
  return false;
}

}  // namespace zel
