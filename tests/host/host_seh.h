// What a host's own __try/__except does, for the test hosts: a frame-based
// exception handler of the host around a piece of its code. When an
// exception passes its filter, the handler unwinds the frames inside it
// (each gets its unwinding call, as with RtlUnwind) and resumes after the
// protected code. Exceptions the filter refuses pass on to frames further
// out. Written apart from the module's own guard, so that the tests do not
// check the module against itself.
#ifndef ZELLIB_TESTS_HOST_HOST_SEH_H
#define ZELLIB_TESTS_HOST_HOST_SEH_H

#include <windows.h>

#include <type_traits>

namespace zel_test {

// True when the host's handler takes an exception with this record.
using HostFilter = bool (*)(const EXCEPTION_RECORD* record);

bool AnyException(const EXCEPTION_RECORD* record);

// Runs fn(context) under the host's handler. Returns true when fn returned;
// false when an exception that `filter` accepted reached the handler, its
// code then in *code.
bool HostTry(void (*fn)(void* context), void* context, HostFilter filter, DWORD* code);

// The same, but a host whose handler resumes in its own frame without
// unwinding the frames inside it (no RtlUnwind or RtlUnwindEx): they get no
// unwinding call.
bool HostTryWithoutUnwind(void (*fn)(void* context), void* context, HostFilter filter, DWORD* code);

// Moves a fault's context past the `bytes` long instruction at its
// instruction pointer, for a handler that continues after it.
void SkipInstruction(CONTEXT* context, int bytes);

// The same for any callable.
template <class F>
bool HostTry(F&& f, HostFilter filter, DWORD* code) {
  using Fn = std::remove_reference_t<F>;
  return HostTry([](void* c) { (*static_cast<Fn*>(c))(); }, &f, filter, code);
}

}  // namespace zel_test

#endif  // ZELLIB_TESTS_HOST_HOST_SEH_H
