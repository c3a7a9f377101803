// Guards that receive the structured exceptions raised while the code they
// run is running, on any thread, and nothing else.
//
// A guard is a structured exception frame of the module's own around the
// guarded code, the platform's own per-call mechanism (what __try builds):
// a fault raised anywhere beneath it, in the module, in msvcrt or in a
// system DLL, reaches the guard after every vectored handler of the host and
// every inner frame have had their turn; a fault outside a guard never
// reaches one. When a guard takes a fault it unwinds the inner frames (each
// gets its unwinding call), then resumes in the guard's own function, as
// __except does, and never returns to the dispatcher. Nothing stays
// registered with the system between calls.
//
// GCC's i686 C++ exceptions are not structured exceptions, and a C++
// exception must not pass a live frame registration; GCC's x86-64 ones are
// structured exceptions of an application code, which a guard passes on. A
// guard therefore catches every C++ exception inside itself, leaves the
// frame, and throws it again from outside; a fault becomes a C++ exception
// only after the guard has resumed, from ordinary code (RunTranslated).
//
// Destructors of objects between the fault and the guard do not run: code
// run under a guard must hold nothing that needs one. What must be released
// however a call ends belongs above the guard; when an unwind for a frame
// further out passes the guard (an exception the guard does not take, which
// the host's own handler around the call takes), the guard's abandon action
// runs, since no code after the guard will.
//
// Which structured exceptions a guard takes: every code of error severity
// that is not application-defined (0xC..., 0xD...), and guard-page
// violations. Breakpoints, single steps, debug output and application codes
// (other compilers' C++ exceptions among them) pass on untouched. A stack
// overflow or a guard-page violation that a guard took leaves the page it
// consumed a guard page again.
#ifndef ZELLIB_GUARD_FAULT_GUARD_H
#define ZELLIB_GUARD_FAULT_GUARD_H

#include <windows.h>

namespace zel {

// A fault's description, owned by the guard's caller. The record is copied
// without its nested records; the context is zeroed when a fault is
// recorded and left so, because the processor state of the interrupted code
// may hold key material.
struct FaultReport {
  EXCEPTION_RECORD record;
  CONTEXT context;
  EXCEPTION_POINTERS pointers;  // points at the two members above
};

// A thread's fault translator: called with the code and the pointers, and
// expected to throw (like the C run-time's _se_translator_function).
using FaultTranslator = void (*)(unsigned int code, EXCEPTION_POINTERS* pointers);

// A span of stack, from `low` up to (not including) `high`; empty when
// `high` is not above `low`.
struct StackRange {
  void* low;
  void* high;
};

// The stack an abandoned guard's guarded code used and left: from the stack
// pointer of the exception being unwound (as the guard saw it pass in its
// search for a handler) up to just below the guard's own frame, which the
// unwinding still reads. When the guard never saw the exception (a host's
// vectored handler left its dispatch with longjmp), from the frame that
// raised it, which x86-64 finds by unwinding; on 32-bit x86, or when no
// dispatch began, the unwinder's own frames may lie anywhere below the
// guard, nothing there is known to be dead, and the range is empty. The
// exception's record and context, below its stack pointer, are the
// system's until the unwind ends.
using DeadStack = StackRange;

// Run when an unwind for a frame further out passes a guard, instead of the
// code after the guard; it must not throw.
struct AbandonAction {
  void (*run)(void* context, const DeadStack& dead);
  void* context;
};

// Sets up the per-thread translator slot; false if the system refused it.
// Called at process attach.
bool StartFaultGuards();
// Frees the slot. Called at process detach.
void StopFaultGuards();

// Records `translator` for the calling thread; returns the one recorded
// before (null if none).
FaultTranslator SetThreadFaultTranslator(FaultTranslator translator);

using GuardedFunction = void (*)(void* context);

// Runs fn(context) under a guard. Returns true when it returned (a C++
// exception that left it passes on); false when the guard took a fault,
// `fault` then describing it. Guards nest. `on_abandon` may be null.
//
// When fn returned and `unwind_area` is not null, it is set to the guard's
// unwind area: stack between the guard's own frame and fn's frames that the
// guard reserves for the unwinding after a fault it takes, and that nothing
// writes otherwise, so a burn of what fn left may pass over it. Otherwise
// it is set empty.
bool RunGuarded(GuardedFunction fn, void* context, FaultReport* fault,
                const AbandonAction* on_abandon = nullptr, StackRange* unwind_area = nullptr);

// Runs fn(context) under a guard and hands a fault to the calling thread's
// translator, from this frame, after the guard has resumed. Returns true when
// fn returned; false when a fault occurred and no translator was recorded,
// or it returned. `unwind_area` as for RunGuarded.
bool RunTranslated(GuardedFunction fn, void* context, const AbandonAction* on_abandon = nullptr,
                   StackRange* unwind_area = nullptr);

// The same for any callable.
template <class F>
bool RunGuarded(F& f, FaultReport* fault) {
  return RunGuarded([](void* c) { (*static_cast<F*>(c))(); }, &f, fault);
}
template <class F>
bool RunTranslated(F& f, const AbandonAction* on_abandon = nullptr,
                   StackRange* unwind_area = nullptr) {
  return RunTranslated([](void* c) { (*static_cast<F*>(c))(); }, &f, on_abandon, unwind_area);
}

}  // namespace zel

#endif  // ZELLIB_GUARD_FAULT_GUARD_H
