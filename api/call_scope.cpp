// see call_scope.h

#include "api/call_scope.h"

#include <windows.h>

#include "api/library.h"
#include "cipher/secure_zero.h"
#include "cipher/vector_wipe.h"
#include "guard/fault_guard.h"
#include "platform/last_error.h"
#include "platform/thread_block.h"

namespace {

// How long a waiter waits before it looks at the holder, and between looks.
// A holder that returns wakes its waiters at once; this is only how soon a
// dead holder is noticed.
constexpr DWORD kWatchMilliseconds = 100;

// The holder, under g_state. `since` is when it took the lock, in the
// system's tick count (a read of shared memory; the system time costs a
// call into the system, 0.1-0.5 us under Wine): a thread created after that
// cannot be the holder, whatever its id (ids of threads that ended are given
// to new ones).
struct Holder {
  DWORD thread = 0;  // 0: the lock is free
  const void* frame = nullptr;
  const void* stack_base = nullptr;
  ULONGLONG since = 0;
};

// The tick count's resolution is the system's timer period (at most 15.6
// ms), on both of the clocks compared: a thread counts as created after the
// holder took the lock only when it was created this much later.
constexpr ULONGLONG kClockSlack = 2 * 16 * 10000;  // in 100 ns units

SRWLOCK g_state = SRWLOCK_INIT;
CONDITION_VARIABLE g_released = CONDITION_VARIABLE_INIT;
Holder g_holder;
// Callers asleep on g_released, under g_state: a call that leaves with none
// skips the wake, a call into the system under Wine. A waiter terminated in
// its sleep leaves the count high, which only costs wakes nobody needs.
int g_waiters = 0;

ULONGLONG Ticks(const FILETIME& time) {
  return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// True when `thread` was created after the holder took the lock.
bool CreatedAfterHolderTookLock(HANDLE thread) {
  FILETIME created, exited, kernel, user, now;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return false;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG held = (GetTickCount64() - g_holder.since) * 10000;
  return Ticks(created) > Ticks(now) - held + kClockSlack;
}

// The calling thread holds the lock, and `frame` is on the same stack as the
// holder's call but above its frame: that call's frames are gone.
bool OwnEarlierCallIsGone(const void* frame) {
  return g_holder.stack_base == zel::CurrentThreadStack().base && frame > g_holder.frame;
}

// Watches another thread's hold through a handle, so that its id cannot be
// given to a new thread while it is watched.
class HolderWatch {
 public:
  ~HolderWatch() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  // True when the holder no longer exists.
  bool HolderIsGone() {
    if (handle_ == nullptr || thread_ != g_holder.thread) {
      if (handle_ != nullptr) CloseHandle(handle_);
      thread_ = g_holder.thread;
      handle_ = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_);
      // No thread has that id any more; other refusals (access) say nothing.
      if (handle_ == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
      // A newer thread with the holder's id: the holder is gone.
      if (CreatedAfterHolderTookLock(handle_)) return true;
    }
    return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
  }

 private:
  DWORD thread_ = 0;
  HANDLE handle_ = nullptr;
};

}  // namespace

bool EnterCall(const void* frame) {
  const DWORD self = GetCurrentThreadId();
  AcquireSRWLockExclusive(&g_state);
  if (g_holder.thread == self) {
    if (!OwnEarlierCallIsGone(frame)) {
      ReleaseSRWLockExclusive(&g_state);
      return false;
    }
    AbandonEngine();
  } else if (g_holder.thread != 0) {
    HolderWatch watch;
    while (g_holder.thread != 0) {
      ++g_waiters;
      const BOOL woken = SleepConditionVariableSRW(&g_released, &g_state, kWatchMilliseconds, 0);
      --g_waiters;
      if (woken) continue;
      if (g_holder.thread != 0 && watch.HolderIsGone()) {
        AbandonEngine();
        break;
      }
    }
  }
  g_holder = {self, frame, zel::CurrentThreadStack().base, GetTickCount64()};
  ReleaseSRWLockExclusive(&g_state);
  return true;
}

const void* CallFrame() {
  return g_holder.frame;
}

void LeaveCall() {
  const zel::KeepLastError code;
  AcquireSRWLockExclusive(&g_state);
  g_holder = Holder();
  const bool waited = g_waiters != 0;
  ReleaseSRWLockExclusive(&g_state);
  if (waited) WakeConditionVariable(&g_released);
}

void AbandonCall(void*, const zel::DeadStack& dead) {
  zel::BurnRange(dead.low, dead.high);
  zel::WipeVectorRegisters();
  ClearEngineKey();
  LeaveCall();
}
