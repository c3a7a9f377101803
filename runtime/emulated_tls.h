// The module's own emulated thread-local storage.
//
// GCC on this target implements thread_local (which the statically linked
// C++ run-time uses for its per-thread exception state) through
// __emutls_get_address. The run-time's own version takes a TLS index the
// first time an exception is thrown and never frees it, nor the per-thread
// blocks: each load of the module that threw would cost the host one of
// its TLS indexes. The module defines __emutls_get_address itself: one TLS
// index, taken on first use and freed at unload, and per-thread blocks
// freed when their thread ends or the module unloads.
#ifndef ZELLIB_RUNTIME_EMULATED_TLS_H
#define ZELLIB_RUNTIME_EMULATED_TLS_H

namespace zel {

// Makes the calling thread's blocks of the variables a C++ exception uses
// (the run-time's per-thread exception state), so that its first throw
// allocates nothing here: true when they exist, false (and nothing thrown or
// trapped) when the memory or the TLS index for them cannot be had. Run by
// every exported call before anything in it can throw.
bool PrepareThreadLocals();

// At thread detach: frees the calling thread's blocks.
void ReleaseThreadLocals();
// At process detach, after the last exception: frees every thread's blocks
// and the TLS index.
void ReleaseAllThreadLocals();

#ifdef ZELLIB_TEST_HOOKS
// Takes the lock of the list of all threads' blocks and never returns, as a
// thread killed while it held the lock would leave it.
[[noreturn]] void HoldThreadLocalsLockForever();
#endif

}  // namespace zel

#endif  // ZELLIB_RUNTIME_EMULATED_TLS_H
