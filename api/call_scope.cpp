// see call_scope.h

#include "api/call_scope.h"

#include <windows.h>

#include <atomic>

#include "api/library.h"
#include "platform/last_error.h"

namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
// The thread that holds the lock, 0 when none. Only the holder writes it, so
// a thread reads its own id here exactly when it holds the lock.
std::atomic<DWORD> g_holder{0};

}  // namespace

bool EnterCall() {
  const DWORD self = GetCurrentThreadId();
  if (g_holder.load(std::memory_order_relaxed) == self) return false;
  AcquireSRWLockExclusive(&g_lock);
  g_holder.store(self, std::memory_order_relaxed);
  return true;
}

void LeaveCall() {
  const zel::KeepLastError code;
  g_holder.store(0, std::memory_order_relaxed);
  ReleaseSRWLockExclusive(&g_lock);
}

void AbandonCall(void*) {
  ClearEngineKey();
  LeaveCall();
}
