// The semaphores of the statically linked GCC run-time, closed at unload.
//
// The run-time's unwinder guards its table of frame descriptions with a
// mutex whose semaphore it creates the first time the table is used (when
// the start-up code registers the module's tables, before DllMain) and never
// closes: one handle per load of the module. The module supplies the
// run-time's import of CreateSemaphoreW itself, records the semaphores the
// run-time creates through it, and closes them at unload. The mutex is not
// contended by then (no call is running, and no other thread unwinds
// through the module), so its remaining uses, which only count, never wait on
// or release the semaphore.
#ifndef ZELLIB_PLATFORM_RUNTIME_SEMAPHORES_H
#define ZELLIB_PLATFORM_RUNTIME_SEMAPHORES_H

namespace zel {

// At process detach: closes every semaphore the run-time created.
void CloseRuntimeSemaphores();

}  // namespace zel

#endif  // ZELLIB_PLATFORM_RUNTIME_SEMAPHORES_H
