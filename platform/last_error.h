// The thread's last-error value, kept across work that may change it.
//
// A call places its code in the thread's last-error slot before its last
// steps (the fiber's mark, burning the stack, reading the translator's
// TLS slot, re-arming a guard page), and system services change that slot
// on success too (TlsGetValue clears it; under Wine a first touch of a stack
// page may reset it). KeepLastError saves the value when it is made and
// puts it back when it goes.
//
// Not for code that runs under a fault guard (fault_guard.h), which holds
// nothing that needs a destructor: there the value is saved and restored
// by hand (runtime/emulated_tls.cpp).
#ifndef ZELLIB_PLATFORM_LAST_ERROR_H
#define ZELLIB_PLATFORM_LAST_ERROR_H

#include <windows.h>

namespace zel {

class KeepLastError {
 public:
  KeepLastError() : saved_(GetLastError()) {}
  ~KeepLastError() { SetLastError(saved_); }

  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  DWORD saved_;
};

}  // namespace zel

#endif  // ZELLIB_PLATFORM_LAST_ERROR_H
