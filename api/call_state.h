// What one exported call holds while it runs, in the exported function's
// frame: where its own stack begins, and the engine record it took.
//
// The call's top is the end of its argument area: the stack pointer its
// caller had before the call instruction, plus the arguments above it
// (api/call_stack.h). Everything below the top on the calling thread's
// stack is the call's while it runs: its arguments, the return address and
// all its frames. No buffer the call writes may lie there
// (api/own_memory.h). A second call on the same fiber whose top lies below
// it is nested in this one (api/call_mark.h). The top is the same for every
// call made from the same depth, whichever of the three it is.
#ifndef ZELLIB_API_CALL_STATE_H
#define ZELLIB_API_CALL_STATE_H

#include "api/engine_set.h"
#include "cipher/engine.h"

namespace zel {

struct CallState {
  explicit CallState(const void* call_top) : top(call_top) {}

  CallState(const CallState&) = delete;
  CallState& operator=(const CallState&) = delete;

  const void* const top;
  // The record the fiber's last call used, if it is known: this call's
  // first choice.
  EngineRecord* hint = nullptr;
  // The record this call holds, from its engine step on; null before.
  EngineRecord* record = nullptr;
};

// The call's engine, of the current library generation: made, and its
// record taken, if the call has none yet. Throws std::bad_alloc.
CAES* CallEngine(CallState* call);

// Frees (wipes) the call's engine; the call keeps its record.
void DiscardCallEngine(CallState* call);

}  // namespace zel

#endif  // ZELLIB_API_CALL_STATE_H
