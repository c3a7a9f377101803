// see runtime_semaphores.h

#include "runtime/runtime_semaphores.h"

#include <windows.h>

namespace {

// The run-time creates one; room is left for a few more.
constexpr int kRecorded = 8;
HANDLE g_semaphores[kRecorded];

HANDLE WINAPI CreateRecordedSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                      LPCWSTR name) {
  HANDLE semaphore =
      CreateSemaphoreExW(attributes, initial, maximum, name, 0, SEMAPHORE_ALL_ACCESS);
  if (semaphore == nullptr) return nullptr;
  for (HANDLE& slot : g_semaphores) {
    if (InterlockedCompareExchangePointer(&slot, semaphore, nullptr) == nullptr) break;
  }
  return semaphore;
}

}  // namespace

// The import-table entry that the run-time's objects call through. Defined
// here, it takes the place of the one kernel32's import library supplies.
#if defined(__i386__)
#define ZEL_CREATE_SEMAPHORE_IMPORT "__imp__CreateSemaphoreW@16"
#else
#define ZEL_CREATE_SEMAPHORE_IMPORT "__imp_CreateSemaphoreW"
#endif
extern "C" {
extern decltype(&CreateRecordedSemaphore)
    const zel_create_semaphore_import __asm__(ZEL_CREATE_SEMAPHORE_IMPORT);
decltype(&CreateRecordedSemaphore) const zel_create_semaphore_import = CreateRecordedSemaphore;
}

namespace zel {

void CloseRuntimeSemaphores() {
  for (HANDLE& slot : g_semaphores) {
    HANDLE semaphore = InterlockedExchangePointer(&slot, nullptr);
    if (semaphore != nullptr) CloseHandle(semaphore);
  }
}

}  // namespace zel
