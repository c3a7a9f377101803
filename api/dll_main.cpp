// The module entry. It does as little as it can and never waits. It runs
// under the loader lock, so it takes no lock of its own and loads nothing:
// creating the library object is a lock-free publish. When the process is
// ending, the other threads are already gone, killed wherever they were.
// One may have held a lock: the heap's, the module's emulated-TLS list, the
// run-time's. One may have been inside a call. Then the entry only wipes,
// and frees nothing.

#include <windows.h>

#include <new>

#include "api/call_exit.h"
#include "api/call_mark.h"
#include "api/diagnostic_text.h"
#include "api/engine_set.h"
#include "api/library.h"
#include "api/own_memory.h"
#include "failure/failures.h"
#include "guard/fault_guard.h"
#include "platform/ansi_char_count.h"
#include "platform/tier_cap.h"
#include "runtime/emulated_tls.h"
#include "runtime/runtime_semaphores.h"
#include "runtime/unwind_tables.h"
#include "testbuild/test_switches.h"

// The statically linked C++ run-time's emergency exception pool is
// allocated at load and, unless released here, outlives an unload.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// 1, or 0 when the library object could not be created for lack of memory.
BOOL EnsureLibraryAtAttach() {
  try {
    zel::EnsureLibrary();
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL ProcessAttach() {
  zel::RegisterOwnUnwindTables();
  zel::RecordOwnImage();
  if (!zel::StartFaultGuards() || !zel::StartCallMarks()) return FALSE;
  zel::InstallFaultTranslator();
  zel::InstallInvalidParameterHandler();
  zel::CaptureAnsiCodePage();
  zel::ApplyTierCapFromEnvironment();
  zel::ClearErrorText();
  zel::test::ApplyAttachSwitches();
  return EnsureLibraryAtAttach();
}

// An unload (FreeLibrary), and the second pass after a failed attach. No
// call is in progress (the host's promise): the engines and records go, those
// of calls that are gone included, after the fiber marks' slot (whose
// callback reads the records). What the module's run-time holds goes last,
// after its last possible exception.
void ProcessDetach() {
  zel::DiscardLibrary();
  zel::StopCallMarks();
  zel::FreeEveryRecord();
  zel::ClearErrorText();
  zel::StopFaultGuards();
  zel::test::PublishDetachCounts();
  __gnu_cxx::__freeres();
  zel::DeregisterOwnUnwindTables();
  zel::ReleaseAllThreadLocals();
  zel::CloseRuntimeSemaphores();
}

// The process is ending (ExitProcess, or the end of its main thread): only
// what cannot block, since a killed thread may hold any lock. Every engine's
// key part is cleared in place and the diagnostic text zeroed; the memory,
// the TLS and FLS indexes and the handles go with the process.
void ProcessTerminating() {
  zel::EndEveryCallAtProcessExit();
  zel::ClearErrorText();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return ProcessAttach();
    case DLL_THREAD_ATTACH:
      return EnsureLibraryAtAttach();
    case DLL_THREAD_DETACH:
      zel::ReleaseThreadLocals();
      return TRUE;
    case DLL_PROCESS_DETACH:
      // Non-null `reserved`: the process is terminating, not unloading us.
      if (reserved != nullptr)
        ProcessTerminating();
      else
        ProcessDetach();
      return TRUE;
    default:
      return TRUE;
  }
}
