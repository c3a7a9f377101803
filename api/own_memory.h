// The module's own memory, which no caller's buffer may be written over:
// its image (code, tables, the diagnostic text), the library object, and
// every record and engine of the engine set (api/engine_set.h), held by
// any call or idle: the first word of an engine and of the library object
// is a vtable pointer, and ciphertext written there would make a later call
// jump to wherever the data pointed. The stack the call runs on, below the
// call's top (its arguments, its return address and all its frames,
// api/call_state.h), and the thread block (the thread itself) are the
// module's in this sense too, for the call's duration: the call knows both
// ranges exactly, and a host buffer there is a dead one. A dangling pointer
// to a local of a function that just returned lands there. Reading a key
// from such memory is allowed.
#ifndef ZELLIB_API_OWN_MEMORY_H
#define ZELLIB_API_OWN_MEMORY_H

#include <cstddef>

#include "api/call_state.h"

namespace zel {

// Records the image's range. Called at process attach.
void RecordOwnImage();

// True when any of the `size` bytes at `p` is the module's own, for `call`:
// in its image, in the library object, in a record or an engine, in the
// stack the call runs on below the call's top, or in the thread block.
bool IsOwnMemory(const CallState& call, const void* p, std::size_t size);

}  // namespace zel

#endif  // ZELLIB_API_OWN_MEMORY_H
