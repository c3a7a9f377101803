// see call_exit.h

#include "api/call_exit.h"

#include "api/call_mark.h"
#include "api/call_stack.h"
#include "api/engine_set.h"
#include "api/library.h"
#include "cipher/secure_zero.h"
#include "cipher/vector_wipe.h"
#include "platform/last_error.h"
#include "testbuild/test_switches.h"

namespace zel {
namespace {

void GiveBackEngine(CallState* call, WayOut way) {
  EngineRecord* record = call->record;
  if (record == nullptr) return;
  if (way != WayOut::kReturned)
    if (CAES* engine = record->engine.load()) engine->Clear();
  GiveBack(record, LibraryGeneration());
}

// A body that returned reached no deeper than the good-call depth, and left
// the guard's unwind area as it was: the burn passes over that. After a
// caught failure (the system's dispatch and a saved processor context below
// the fault, the unwinding in the guard's area) the whole bound is burnt.
// The call's frames all lie below the exported function's frame, from which
// this runs: the body is reached through the guard's assembly frame, which
// no compiler folds into that one.
void BurnTheCallsStack(WayOut way, const StackRange& stack) {
  if (way == WayOut::kUnwound) {
    BurnRange(stack.low, stack.high);
    return;
  }
  if (!test::StackIsBurnt()) return;
  if (way == WayOut::kCaught) {
    BurnStack(kCallStackBytes);
    return;
  }
  const unsigned char* skip_low = static_cast<unsigned char*>(stack.low);
  if (skip_low != nullptr) skip_low -= test::BurnSkipsFurtherDown();
  BurnStack(test::ReturnedCallBurn(kReturnedCallStackBytes), skip_low, stack.high);
}

}  // namespace

// The burn may grow the stack into pages the system commits on first touch,
// which under Wine can reset the last-error value: it is kept across.
void EndCall(CallState* call, WayOut way, const StackRange& stack) {
  const KeepLastError code;
  GiveBackEngine(call, way);
  BurnTheCallsStack(way, stack);
  WipeVectorRegisters();
  MarkCallEnd(*call);
}

void EndUnwoundCall(void* call, const DeadStack& dead) {
  EndCall(static_cast<CallState*>(call), WayOut::kUnwound, dead);
}

void EndGoneCall(const void* top) {
  MarkGoneCallsAt(top);
}

void EndEveryCallAtProcessExit() {
  ClearEveryKeyPart();
}

}  // namespace zel
