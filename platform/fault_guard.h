// Guards that receive processor faults raised while the module's own code
// runs, on any thread, without touching faults of the host's code.
//
// GCC's i686 C++ exceptions are not built on structured exceptions, so a
// fault never becomes a C++ exception by itself, and a C++ exception cannot
// be thrown through frames without GCC unwind data (system DLLs, msvcrt).
// A guard therefore works in two stages: a vectored exception handler, which
// acts only while the faulting thread is inside a guard, copies the
// exception record and context and returns to the guard with longjmp; the
// guard restores the thread's exception-handler chain and reports the fault
// from its own frame, where a C++ exception may be thrown.
//
// The frames between the guard and the fault are abandoned without running
// destructors: code run under a guard must hold no object that needs one.
//
// Which structured exceptions count as faults: every code of error severity
// that is not application-defined (0xC..., 0xD...), and guard-page
// violations. Breakpoints, single steps, debug output and application codes
// (such as other compilers' C++ exceptions) pass on untouched.
//
// Only faults raised by an instruction of this module or of msvcrt.dll (the
// run-time functions the module calls) are taken: those are the only code
// that touches a caller's memory. A system DLL that faults on purpose and
// handles it itself (some loader and probe paths do) keeps its own handling;
// leaving it by longjmp could abandon a lock it holds.
#ifndef ZELLIB_PLATFORM_FAULT_GUARD_H
#define ZELLIB_PLATFORM_FAULT_GUARD_H

#include <windows.h>

namespace zel {

// Copies of a fault's description, owned by the guard's caller.
struct FaultReport {
  EXCEPTION_RECORD record;
  CONTEXT context;
  EXCEPTION_POINTERS pointers;  // points at the two copies above
};

// A thread's fault translator: called with the code and the pointers, and
// expected to throw (like the C run-time's _se_translator_function).
using FaultTranslator = void (*)(unsigned int code, EXCEPTION_POINTERS* pointers);

// Sets up the per-thread slots and registers the vectored handler; false if
// the system refused either. Called at process attach.
bool StartFaultGuards();
// Unregisters the handler and frees the slots, before the module's code is
// unmapped. Called at process detach.
void StopFaultGuards();

// True when `code` is a structured exception that a guard receives.
bool IsGuardedFault(DWORD code);

// Records `translator` for the calling thread; returns the one recorded
// before (null if none).
FaultTranslator SetThreadFaultTranslator(FaultTranslator translator);

using GuardedFunction = void (*)(void* context);

// Runs fn(context). Returns true when it returned (or a C++ exception left
// it, which passes on); false when a fault was raised on this thread while it
// ran, `fault` then holding copies of its record and context. Guards nest.
bool RunGuarded(GuardedFunction fn, void* context, FaultReport* fault);

// Runs fn(context) under a guard and hands a fault to the calling thread's
// translator, from this frame. Returns true when fn returned; false when a
// fault occurred and no translator was recorded, or it returned.
bool RunTranslated(GuardedFunction fn, void* context);

// The same for any callable.
template <class F>
bool RunGuarded(F& f, FaultReport* fault) {
  return RunGuarded([](void* c) { (*static_cast<F*>(c))(); }, &f, fault);
}
template <class F>
bool RunTranslated(F& f) {
  return RunTranslated([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

}  // namespace zel

#endif  // ZELLIB_PLATFORM_FAULT_GUARD_H
