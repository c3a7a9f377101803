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
//
// On x86-64 the run-time has no such table (its unwinder is the system's,
// over the image's own unwind data), but the mutex of its emergency
// exception pool (libstdc++'s eh_alloc, through libgcc's gthr-win32) takes
// a semaphore the same way, at load; the same import records it. Traced
// under Wine, process attach creates two semaphores through the import on
// x86 and one on x86-64.
#ifndef ZELLIB_RUNTIME_RUNTIME_SEMAPHORES_H
#define ZELLIB_RUNTIME_RUNTIME_SEMAPHORES_H

namespace zel {

// At process detach: closes every semaphore the run-time created.
void CloseRuntimeSemaphores();

}  // namespace zel

#endif  // ZELLIB_RUNTIME_RUNTIME_SEMAPHORES_H
