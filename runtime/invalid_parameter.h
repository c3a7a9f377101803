// The module's own invalid-parameter hook.
//
// The OS services (platform/) report their failed parameter checks (a null
// destination, a system service that cannot be found) here instead of
// through a shared C run-time, whose hook belongs to the host. The handler is
// one setting for all threads. It is expected not to return: the installed
// one throws, and the exception travels only through the module's own
// frames up to the exported call's trap frame.
#ifndef ZELLIB_RUNTIME_INVALID_PARAMETER_H
#define ZELLIB_RUNTIME_INVALID_PARAMETER_H

#include <cstdint>

namespace zel {

// expression, function, file (each may be null), line, reserved.
using InvalidParameterHandler = void (*)(const wchar_t*, const wchar_t*, const wchar_t*,
                                         unsigned int, std::uintptr_t);

// Records `handler` for all threads; returns the one recorded before.
InvalidParameterHandler SetInvalidParameterHandler(InvalidParameterHandler handler);

// Calls the recorded handler as the platform's run-time does for every failed
// check: three null texts, line 0, reserved 0. Returns only when no handler
// is recorded (or it returned); the caller then fails on its own.
void ReportInvalidParameter();

}  // namespace zel

#endif  // ZELLIB_RUNTIME_INVALID_PARAMETER_H
