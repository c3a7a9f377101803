// see fault_guard.h

#include "platform/fault_guard.h"

#include <setjmp.h>

#include <cstdint>

namespace zel {
namespace {

// One active guard of a thread; guards of a thread form a stack.
struct GuardFrame {
  jmp_buf landing;
  FaultReport* fault;
  GuardFrame* outer;
  void* handler_chain;  // the thread's SEH registration head at entry
};

// Address range of one loaded image, from its PE header.
struct ImageRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool Contains(const void* p) const {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    return a >= begin && a < end;
  }
};

ImageRange RangeOf(HMODULE module) {
  ImageRange range;
  if (module == nullptr) return range;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      reinterpret_cast<const unsigned char*>(module) + dos->e_lfanew);
  range.begin = reinterpret_cast<std::uintptr_t>(module);
  range.end = range.begin + nt->OptionalHeader.SizeOfImage;
  return range;
}

HMODULE ModuleOfThisCode() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&RangeOf), &module);
  return module;
}

ImageRange g_ownImage;
ImageRange g_runtimeImage;

DWORD g_frameSlot = TLS_OUT_OF_INDEXES;
DWORD g_translatorSlot = TLS_OUT_OF_INDEXES;
PVOID g_handler = nullptr;

// TlsGetValue clears the thread's last-error value; the handler also runs
// for the host's own exceptions, whose last error must survive it.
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

GuardFrame* CurrentFrame() {
  if (g_frameSlot == TLS_OUT_OF_INDEXES) return nullptr;
  return static_cast<GuardFrame*>(ReadSlot(g_frameSlot));
}

void* ReadHandlerChain() {
  void* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void WriteHandlerChain(void* head) {
  __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

LONG CALLBACK OnVectoredException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (!IsGuardedFault(code)) return EXCEPTION_CONTINUE_SEARCH;
  const void* where = info->ExceptionRecord->ExceptionAddress;
  if (!g_ownImage.Contains(where) && !g_runtimeImage.Contains(where))
    return EXCEPTION_CONTINUE_SEARCH;
  GuardFrame* frame = CurrentFrame();
  if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;  // not ours: the host's fault

  // The originals live on the stack this handler is about to abandon.
  FaultReport* out = frame->fault;
  out->record = *info->ExceptionRecord;
  out->record.ExceptionRecord = nullptr;  // nested records are not copied
  out->context = *info->ContextRecord;
  out->pointers.ExceptionRecord = &out->record;
  out->pointers.ContextRecord = &out->context;
  longjmp(frame->landing, 1);
}

// Kept out of line so that the frames longjmp abandons are only the guarded
// function's and those below it.
__attribute__((noinline)) void RunInFrame(GuardedFunction fn, void* context, GuardFrame* frame) {
  try {
    fn(context);
  } catch (...) {
    WriteSlot(g_frameSlot, frame->outer);
    throw;
  }
  WriteSlot(g_frameSlot, frame->outer);
}

}  // namespace

bool StartFaultGuards() {
  // Both images stay mapped while the module is: msvcrt.dll is one of its
  // imports.
  g_ownImage = RangeOf(ModuleOfThisCode());
  g_runtimeImage = RangeOf(GetModuleHandleW(L"msvcrt.dll"));
  g_frameSlot = TlsAlloc();
  g_translatorSlot = TlsAlloc();
  if (g_frameSlot != TLS_OUT_OF_INDEXES && g_translatorSlot != TLS_OUT_OF_INDEXES) {
    g_handler = AddVectoredExceptionHandler(1, OnVectoredException);
    if (g_handler != nullptr) return true;
  }
  StopFaultGuards();
  return false;
}

void StopFaultGuards() {
  if (g_handler != nullptr) RemoveVectoredExceptionHandler(g_handler);
  g_handler = nullptr;
  if (g_frameSlot != TLS_OUT_OF_INDEXES) TlsFree(g_frameSlot);
  if (g_translatorSlot != TLS_OUT_OF_INDEXES) TlsFree(g_translatorSlot);
  g_frameSlot = g_translatorSlot = TLS_OUT_OF_INDEXES;
}

bool IsGuardedFault(DWORD code) {
  const bool error_severity = (code & 0xC0000000u) == 0xC0000000u;
  const bool application_defined = (code & 0x20000000u) != 0;
  return (error_severity && !application_defined) || code == STATUS_GUARD_PAGE_VIOLATION;
}

FaultTranslator SetThreadFaultTranslator(FaultTranslator translator) {
  if (g_translatorSlot == TLS_OUT_OF_INDEXES) return nullptr;
  FaultTranslator previous = reinterpret_cast<FaultTranslator>(ReadSlot(g_translatorSlot));
  WriteSlot(g_translatorSlot, reinterpret_cast<void*>(translator));
  return previous;
}

bool RunGuarded(GuardedFunction fn, void* context, FaultReport* fault) {
  if (g_frameSlot == TLS_OUT_OF_INDEXES) {  // guards not started: run unguarded
    fn(context);
    return true;
  }
  GuardFrame frame;
  frame.fault = fault;
  frame.outer = CurrentFrame();
  frame.handler_chain = ReadHandlerChain();
  WriteSlot(g_frameSlot, &frame);
  if (setjmp(frame.landing) == 0) {
    RunInFrame(fn, context, &frame);
    return true;
  }
  // Back from the handler: drop the registrations of the abandoned frames.
  WriteHandlerChain(frame.handler_chain);
  WriteSlot(g_frameSlot, frame.outer);
  return false;
}

bool RunTranslated(GuardedFunction fn, void* context) {
  FaultReport fault;
  if (RunGuarded(fn, context, &fault)) return true;
  if (g_translatorSlot == TLS_OUT_OF_INDEXES) return false;
  if (auto translate = reinterpret_cast<FaultTranslator>(ReadSlot(g_translatorSlot)))
    translate(fault.record.ExceptionCode, &fault.pointers);
  return false;
}

}  // namespace zel
