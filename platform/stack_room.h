// How much stack the calling thread has left, as the thread environment
// block describes its stack.
//
// Counted from the end of the thread's stack reservation, not from its
// current guard page. Windows commits a thread's stack on demand, so the
// guard page of a new thread lies only a few KiB below its stack pointer.
// Wine commits the whole reservation at once.
#ifndef ZELLIB_PLATFORM_STACK_ROOM_H
#define ZELLIB_PLATFORM_STACK_ROOM_H

#include <cstddef>

namespace zel {

// The bytes the system keeps at the end of every stack reservation: the
// page it never commits, the guard page, and what it keeps for dispatching
// the stack-overflow exception (GuaranteedStackBytes, at least a page).
std::size_t StackReserve();

// Bytes between the caller's stack pointer and the lowest address that code
// may use before the system raises a stack overflow. 0 when the stack
// pointer lies outside the stack the thread environment block describes (a
// stack of the host's own switched to by hand, as coroutine libraries do
// without updating the thread block; a fiber's stack is described there):
// nothing is known about that stack's end, and the system rejects exception
// frames outside the described stack, so no guard could catch a fault there.
std::size_t StackRoom();

}  // namespace zel

#endif  // ZELLIB_PLATFORM_STACK_ROOM_H
