// Failure translation: the classes that carry processor faults and failed
// run-time parameter checks as C++ exceptions, and the two hooks that raise
// them. The exported calls' trap frame catches them by const reference.
// The hooks are in zel::. The classes keep their global names, since a
// debugger or a crash dump finds them by name.
#ifndef ZELLIB_FAILURE_FAILURES_H
#define ZELLIB_FAILURE_FAILURES_H

#include "failure/fault_translator.h"
#include "failure/invalid_parameter_exception.h"
#include "failure/invalid_parameter_handler.h"
#include "failure/seh_exception.h"

#endif  // ZELLIB_FAILURE_FAILURES_H
