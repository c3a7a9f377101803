// How much stack the calling thread has left, and where that stack ends, as
// the thread environment block describes it.
//
// The block describes one of two kinds of stack:
// - the thread's own, or a fiber's. The system keeps its reservation's
//   start in DeallocationStack, the allocation that holds the guard page
//   just below StackLimit. Windows commits such a stack on demand, so
//   StackLimit is only its committed top: the guard page of a new thread
//   lies a few KiB below its stack pointer. Room is therefore counted from
//   the reservation's start. Wine commits the whole reservation at once.
// - a stack of the host's own, switched to and described in StackBase and
//   StackLimit only, as some coroutine libraries do. DeallocationStack then
//   still names the thread's own reservation, which does not hold
//   StackLimit - 1. Nothing below StackLimit is known to be the host's, so
//   room is counted from StackLimit.
// A stack pointer outside [StackLimit, StackBase) lies on neither: a stack
// switched to by hand with the block left as it was. Nothing is known about
// its end, and the system rejects exception frames outside the described
// stack, so no guard could catch a fault there.
#ifndef ZELLIB_PLATFORM_STACK_ROOM_H
#define ZELLIB_PLATFORM_STACK_ROOM_H

#include <cstddef>

#include "platform/thread_block.h"

namespace zel {

// The bytes the system keeps at the end of every stack reservation: the
// page it never commits, the guard page, and what it keeps for dispatching
// the stack-overflow exception (GuaranteedStackBytes, at least a page). Kept
// back at the end of a host's stack too.
std::size_t StackReserve();

// True when the caller's stack pointer lies on the stack the thread block
// describes, with at least `needed` bytes below it before that stack's end
// and the reserve. Asks the system which kind the stack is (one
// VirtualQuery) only when the stack pointer lies less than that above
// StackLimit: on Wine, and on a stack that has once grown deep, never.
bool HasStackRoom(std::size_t needed);

// True when the stack the thread block describes is the thread's own or a
// fiber's, not one of the host's. One VirtualQuery.
bool IsThreadsOwnStack(const ThreadStack& stack);

// The lowest address of the stack the thread block describes: the start of
// the reservation for the thread's own stack or a fiber's, StackLimit for a
// stack of the host's. One VirtualQuery.
unsigned char* StackBottom(const ThreadStack& stack);

}  // namespace zel

#endif  // ZELLIB_PLATFORM_STACK_ROOM_H
