// see call_state.h

#include "api/call_state.h"

#include "api/library.h"

namespace zel {

CAES* CallEngine(CallState* call) {
  if (call->record == nullptr) call->record = TakeRecord(call->hint, call->top);
  return EnsureEngine(call->record, LibraryGeneration());
}

void DiscardCallEngine(CallState* call) {
  if (call->record != nullptr) DiscardEngine(call->record);
}

}  // namespace zel
