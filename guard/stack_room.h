// How much stack the calling thread has left.
//
// Counted from the end of the thread's stack reservation, not from its
// current guard page: Windows commits a thread's stack on demand, so the
// guard page of a new thread lies only a few KiB below its stack pointer,
// while Wine commits the whole reservation at once.
#ifndef ZELLIB_GUARD_STACK_ROOM_H
#define ZELLIB_GUARD_STACK_ROOM_H

#include <cstddef>

namespace zel {

// The bytes the system keeps at the end of every stack reservation: the
// page it never commits, the guard page, and what it keeps for dispatching
// the stack-overflow exception (GuaranteedStackBytes, at least a page).
std::size_t StackReserve();

// Bytes between the caller's stack pointer and the lowest address that code
// may use before the system raises a stack overflow. SIZE_MAX when the stack
// pointer lies outside the stack the thread environment block describes (a
// fiber or a stack of the host's own switched to by hand): nothing is
// known about that stack's end.
std::size_t StackRoom();

}  // namespace zel

#endif  // ZELLIB_GUARD_STACK_ROOM_H
