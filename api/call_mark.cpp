// see call_mark.h

#include "api/call_mark.h"

#include <windows.h>

#include <cstdint>

#include "api/call_exit.h"
#include "platform/last_error.h"
#include "platform/stack_room.h"
#include "platform/thread_block.h"

namespace zel {
namespace {

DWORD g_slot = FLS_OUT_OF_INDEXES;

constexpr std::uintptr_t kRecordTag = 1;

bool IsTop(const void* mark) {
  return mark != nullptr && (reinterpret_cast<std::uintptr_t>(mark) & kRecordTag) == 0;
}

EngineRecord* RecordOf(const void* mark) {
  if (mark == nullptr || IsTop(mark)) return nullptr;
  return reinterpret_cast<EngineRecord*>(reinterpret_cast<std::uintptr_t>(mark) & ~kRecordTag);
}

void* MarkOf(const EngineRecord* record) {
  if (record == nullptr) return nullptr;
  return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(record) | kRecordTag);
}

// On the stack the thread block describes. Asked only when a mark holds a
// top, so the system call costs nothing in the common case.
bool OnThisStack(const void* top) {
  const ThreadStack stack = CurrentThreadStack();
  const unsigned char* at = static_cast<const unsigned char*>(top);
  return at > StackBottom(stack) && at <= stack.base;
}

// The slot's callback: the thread is ending or the fiber is being deleted
// (or the slot is given back at unload). A top in the mark is a call that
// never ended.
void WINAPI MarkCleared(void* mark) {
  if (IsTop(mark)) EndGoneCall(mark);
}

}  // namespace

bool StartCallMarks() {
  g_slot = FlsAlloc(MarkCleared);
  return g_slot != FLS_OUT_OF_INDEXES;
}

void StopCallMarks() {
  if (g_slot != FLS_OUT_OF_INDEXES) FlsFree(g_slot);
  g_slot = FLS_OUT_OF_INDEXES;
}

bool MarkCallStart(CallState* call) {
  const void* mark = FlsGetValue(g_slot);
  if (IsTop(mark)) {
    const bool deeper =
        reinterpret_cast<std::uintptr_t>(call->top) < reinterpret_cast<std::uintptr_t>(mark);
    if (!OnThisStack(mark) || deeper) return false;
    EndGoneCall(mark);
  }
  call->hint = RecordOf(mark);
  return FlsSetValue(g_slot, const_cast<void*>(call->top)) != 0;
}

void MarkCallEnd(const CallState& call) {
  const KeepLastError code;
  FlsSetValue(g_slot, MarkOf(call.record != nullptr ? call.record : call.hint));
}

}  // namespace zel
