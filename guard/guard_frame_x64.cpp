// see guard_frame.h: the exception handler that the x86-64 guard's unwind
// data names (guard_frame_x64.S).

#include <cstddef>

#include "guard/guard_frame.h"
#include "guard/guard_frame_layout.h"
#include "platform/module_image.h"

namespace {

// The guard's establisher frame as guard_frame_x64.S lays it out.
struct GuardFrame {
  zel::GuardHandlerState* state;
  void* unused;
  unsigned char saved_xmm6_15[10][16];
  void* pad;
};

static_assert(offsetof(GuardFrame, state) == ZEL_X64_FRAME_STATE);
static_assert(offsetof(GuardFrame, saved_xmm6_15) == ZEL_X64_FRAME_XMM);
static_assert(sizeof(GuardFrame) == ZEL_X64_FRAME_BYTES);

zel::GuardHandlerState* StateOf(void* establisher) {
  return static_cast<GuardFrame*>(establisher)->state;
}

// The most frames the walk below passes: the guard's handler, the
// unwinder, the host's handler and the system's dispatch.
constexpr int kMostFramesToTheRaise = 64;

// Unwinds `context` as the system's unwinder does, by the images' unwind
// data: out of this module (the guard's handler), through the unwinder, the
// host's handler and the dispatch, into this module again. Returns that
// frame's stack pointer, or 0 when the walk reaches `high` first. A frame
// without unwind data on the way is a leaf, which calls nothing: the chain
// is then not what the walk expects, and it stops.
std::uintptr_t WalkToTheRaise(CONTEXT* context, std::uintptr_t high) {
  const zel::AddressRange own = zel::OwnImage();
  bool left = false;
  for (int frames = 0; frames < kMostFramesToTheRaise; ++frames) {
    const bool inside = own.Overlaps(reinterpret_cast<const void*>(context->Rip), 1);
    if (inside && left) return context->Rsp;
    left = left || !inside;
    DWORD64 image = 0;
    RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(context->Rip, &image, nullptr);
    if (entry == nullptr) return 0;
    void* handler_data;
    DWORD64 establisher;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image, context->Rip, entry, context, &handler_data,
                     &establisher, nullptr);
    if (context->Rip == 0 || context->Rsp >= high) return 0;
  }
  return 0;
}

}  // namespace

// The captured registers may hold key material: the context is zeroed after.
std::uintptr_t zel::RaisingFrameBelow(std::uintptr_t high) {
  CONTEXT context;
  RtlCaptureContext(&context);
  const std::uintptr_t found = WalkToTheRaise(&context, high);
  SecureZeroMemory(&context, sizeof context);
  return found;
}

extern "C" {

[[noreturn]] void zel_guard_unwind_and_land(void* frame, EXCEPTION_RECORD* record, CONTEXT* context,
                                            UNWIND_HISTORY_TABLE* history);

// Called by the system's dispatcher for every exception raised beneath the
// guard that no vectored handler and no inner frame took, and by
// RtlUnwindEx when an unwind passes the guard or ends at it. GCC's own C++
// exceptions are structured exceptions here (application codes, 0x2...),
// which GuardTakes passes on; none reaches a live guard, as the neutral half
// catches them inside.
EXCEPTION_DISPOSITION zel_guard_handler(EXCEPTION_RECORD* record, void* establisher,
                                        CONTEXT* context, DISPATCHER_CONTEXT* dispatch) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
    // The guard's own unwind ends at its frame and calls it with the target
    // flag: that is the landing, not an abandon. The establisher frame is the
    // lowest word of the guard's frame; what lies below it (the unwind area,
    // the guarded code's frames) the unwinding of the frames further out
    // does not read.
    if ((record->ExceptionFlags & EXCEPTION_TARGET_UNWIND) == 0)
      zel::AbandonGuard(StateOf(establisher), record, establisher);
    return ExceptionContinueSearch;
  }
  if (!zel::GuardTakes(*record)) {
    zel::RecordPassed(StateOf(establisher), record, context->Rsp);
    return ExceptionContinueSearch;
  }
  zel::RecordFault(StateOf(establisher), *record);
  zel_guard_unwind_and_land(establisher, record, dispatch->ContextRecord, dispatch->HistoryTable);
}

}  // extern "C"
