// The module-wide lock that serialises the exported calls: they share one
// engine, whose key schedule two overlapping calls would overwrite.
//
// An SRW lock needs no initialisation, so no code has to run at load for it,
// and DllMain never takes it (it runs under the loader lock, and a call
// holding this lock may be loading a system DLL).
#ifndef ZELLIB_API_CALL_LOCK_H
#define ZELLIB_API_CALL_LOCK_H

#include <windows.h>

class CallLock {
 public:
  CallLock() { AcquireSRWLockExclusive(&lock_); }
  // Released after the call has placed its code, which must survive.
  ~CallLock() {
    const DWORD code = GetLastError();
    ReleaseSRWLockExclusive(&lock_);
    SetLastError(code);
  }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

 private:
  static inline SRWLOCK lock_ = SRWLOCK_INIT;
};

#endif  // ZELLIB_API_CALL_LOCK_H
