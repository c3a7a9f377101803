// The invalid-parameter handler. It turns a failed parameter check of the
// module's run-time layer into a thrown InvalidParameterException.
#ifndef ZELLIB_FAILURE_INVALID_PARAMETER_HANDLER_H
#define ZELLIB_FAILURE_INVALID_PARAMETER_HANDLER_H

#include <cstdint>

#include "failure/invalid_parameter_exception.h"
#include "runtime/invalid_parameter.h"

namespace zel {

// Records OnInvalidParameter for all threads; returns the handler recorded
// before, which callers ignore.
InvalidParameterHandler InstallInvalidParameterHandler();

// Builds the report with CreateInvalidParameterException and throws a copy
// of it by value; the built object is freed as the exception leaves. If no
// report can be allocated at all, std::bad_alloc leaves instead.
[[noreturn]] void OnInvalidParameter(const wchar_t* expression, const wchar_t* function,
                                     const wchar_t* file, unsigned int line,
                                     std::uintptr_t reserved);

// A new report filled with the five arguments; never null. When filling it
// throws or faults (no memory, a text that cannot be read), a fresh empty
// report (texts empty, line 0, reserved 0) is returned instead; if that
// allocation fails too, its std::bad_alloc passes out.
InvalidParameterException* CreateInvalidParameterException(const wchar_t* expression,
                                                           const wchar_t* function,
                                                           const wchar_t* file, unsigned int line,
                                                           std::uintptr_t reserved);

}  // namespace zel

#endif  // ZELLIB_FAILURE_INVALID_PARAMETER_HANDLER_H
