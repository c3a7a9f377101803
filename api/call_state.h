// What one exported call holds while it runs, in the exported function's
// frame: where that frame is, and the engine record it took.
//
// The frame is the call's own mark on its stack: the call's frames all lie
// below it, so the calling thread's stack below it is the call's (no buffer
// may lie there, api/own_memory.h), and a second call on the same fiber
// whose frame lies below it is nested in this one (api/call_mark.h).
#ifndef ZELLIB_API_CALL_STATE_H
#define ZELLIB_API_CALL_STATE_H

#include "api/engine_set.h"
#include "cipher/engine.h"

namespace zel {

struct CallState {
  explicit CallState(const void* call_frame) : frame(call_frame) {}

  CallState(const CallState&) = delete;
  CallState& operator=(const CallState&) = delete;

  const void* const frame;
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
