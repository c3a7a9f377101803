// see guard_frame.h: the exception handler of the x86 guard's registration
// record (guard_frame_x86.S).

#include "platform/guard_frame.h"

namespace {

// The record as guard_frame_x86.S lays it out.
struct GuardRegistration {
  GuardRegistration* next;
  void* handler;
  zel::GuardState* state;
  void* frame;
};

}  // namespace

extern "C" {

[[noreturn]] void zel_guard_unwind_and_land(GuardRegistration* registration,
                                            EXCEPTION_RECORD* record);

// Called by the system's dispatcher for every exception that reaches the
// record, and by RtlUnwind when an unwind passes it.
EXCEPTION_DISPOSITION __cdecl zel_guard_handler(EXCEPTION_RECORD* record, void* establisher,
                                                CONTEXT* context, void*) {
  auto* registration = static_cast<GuardRegistration*>(establisher);
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
    // The record is the lowest word of the guard's frame that the unwinding
    // still reads (it unlinks the record next).
    zel::AbandonGuard(registration->state, record, registration);
    return ExceptionContinueSearch;
  }
  if (!zel::GuardTakes(*record)) {
    zel::RecordPassed(registration->state, record, context->Esp);
    return ExceptionContinueSearch;
  }
  zel::RecordFault(registration->state, *record);
  zel_guard_unwind_and_land(registration, record);
}

}  // extern "C"
