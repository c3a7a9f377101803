// The fault translator. It turns a structured exception received by a fault
// guard into the matching CSEHException class, thrown by value.
#ifndef ZELLIB_FAILURE_FAULT_TRANSLATOR_H
#define ZELLIB_FAILURE_FAULT_TRANSLATOR_H

#include "guard/fault_guard.h"

namespace zel {

// Records TranslateFault as the calling thread's translator; returns the one
// recorded before, which callers ignore.
FaultTranslator InstallFaultTranslator();

// Throws, by the code: access_violation (C0000005), noncontinuable_exception
// (C0000025), array_bounds_exceeded (C000008C), flt_denormal_operand
// (C000008D), divide_by_zero (C000008E, C0000094), flt_inexact_result
// (C000008F), overflow (C0000091, C0000095), flt_stack_check (C0000092),
// flt_underflow (C0000093), priv_instruction (C0000096); CSEHException for
// every other code, C0000090 included. Never returns. It allocates nothing
// itself, but GCC's throw does: the exception object (from the heap, or the
// run-time's emergency pool when the heap is exhausted) and, on a thread's
// first exception, the thread's block of the run-time's exception state,
// which the exported calls make before their guard (PrepareThreadLocals).
[[noreturn]] void TranslateFault(unsigned int code, EXCEPTION_POINTERS* pointers);

}  // namespace zel

#endif  // ZELLIB_FAILURE_FAULT_TRANSLATOR_H
