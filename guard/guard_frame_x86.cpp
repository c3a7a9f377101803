// see guard_frame.h: the exception handler of the x86 guard's registration
// record (guard_frame_x86.S).

#include <cstddef>

#include "guard/guard_frame.h"
#include "guard/guard_frame_layout.h"

namespace {

// The record as guard_frame_x86.S lays it out.
struct GuardRegistration {
  GuardRegistration* next;
  void* handler;
  zel::GuardHandlerState* state;
  void* frame;
};

static_assert(offsetof(GuardRegistration, next) == ZEL_X86_RECORD_NEXT);
static_assert(offsetof(GuardRegistration, handler) == ZEL_X86_RECORD_HANDLER);
static_assert(offsetof(GuardRegistration, state) == ZEL_X86_RECORD_STATE);
static_assert(offsetof(GuardRegistration, frame) == ZEL_X86_RECORD_FRAME);
static_assert(sizeof(GuardRegistration) == ZEL_X86_RECORD_BYTES);

}  // namespace

// 32-bit x86 code carries no unwind data: the frame that raised an
// exception the guard never saw cannot be found.
std::uintptr_t zel::RaisingFrameBelow(std::uintptr_t) {
  return 0;
}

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
