// The module's own memory, which no caller's buffer may be written over:
// its image (code, tables, the diagnostic text) and its two heap objects,
// the library object and the engine, whose first word is a vtable pointer.
// Ciphertext written there would make a later call jump to wherever the data
// pointed. The calling thread's own stack below the call's frame (where the
// call's own frames live) and its thread block (the thread itself) are the
// module's in this sense too, for the call's duration: the call knows both
// ranges exactly, and a host buffer there is a dead one. Reading a key from
// such memory is allowed.
#ifndef ZELLIB_API_OWN_MEMORY_H
#define ZELLIB_API_OWN_MEMORY_H

#include <cstddef>

class CZelLib;

// Records the image's range. Called at process attach.
void RecordOwnImage();

// True when any of the `size` bytes at `p` is the module's own: in its
// image, in `lib` or in the engine `lib` holds, in the calling thread's
// stack below the frame of the call it is in (CallFrame), or in its thread
// block. Called by the holder of the call lock.
bool IsOwnMemory(const CZelLib* lib, const void* p, std::size_t size);

#endif  // ZELLIB_API_OWN_MEMORY_H
