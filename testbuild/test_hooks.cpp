// see test_hooks.h; compiled into the test build of the module only.

#include "testbuild/test_hooks.h"

#include <cstring>

#include "api/call_stack.h"
#include "api/diagnostic_text.h"
#include "api/library.h"
#include "cipher/cipher_path.h"
#include "guard/stack_room.h"
#include "platform/ansi_char_count.h"
#include "runtime/emulated_tls.h"
#include "testbuild/test_switches.h"

extern "C" void __stdcall zelTestErrorText(char* out) {
  std::memcpy(out, g_errorText, kErrorTextSize);
}

extern "C" uintptr_t __stdcall zelTestLibraryState(int* engine) {
  CZelLib* lib = g_lib.load();
  *engine = lib != nullptr && lib->engine != nullptr;
  return reinterpret_cast<uintptr_t>(lib);
}

extern "C" int __stdcall zelTestEngineKeyIsClear(void) {
  CZelLib* lib = g_lib.load();
  if (lib == nullptr || lib->engine == nullptr) return 0;
  const CAES fresh;  // Cleared, with the same tables and vtable
  return std::memcmp(lib->engine, &fresh, sizeof fresh) == 0;
}

extern "C" void __stdcall zelTestQueueRandomWords(const uint32_t* words, int count) {
  zel::test::QueueFixedWords(words, std::size_t(count));
}

extern "C" void __stdcall zelTestSetGeneratorFails(int fails) {
  zel::test::SetGeneratorFails(fails != 0);
}

extern "C" void __stdcall zelTestSetGeneratorMissing(int missing) {
  zel::test::SetRandomLibraryMissing(missing != 0);
}

extern "C" long __stdcall zelTestAllocationCount(void) {
  return zel::test::AllocationCount();
}

extern "C" void __stdcall zelTestFailAllocations(int skip, int count) {
  zel::test::FailAllocations(skip, count);
}

extern "C" void __stdcall zelTestWatchEngineFrees(void) {
  zel::test::WatchFreedBlocksOfSize(sizeof(CAES));
}

extern "C" void __stdcall zelTestEngineFrees(int* freed, int* not_wiped) {
  zel::test::FreedBlockCounts(freed, not_wiped);
}

extern "C" void __stdcall zelTestFailThreadLocals(int fails) {
  zel::test::SetThreadLocalAllocationFails(fails != 0);
}

extern "C" void __stdcall zelTestHoldThreadLocalsLock(void) {
  zel::HoldThreadLocalsLockForever();
}

extern "C" unsigned int __stdcall zelTestCodePage(void) {
  return zel::CapturedAnsiCodePage();
}

extern "C" void __stdcall zelTestStackNeeds(uintptr_t* call_bytes, uintptr_t* reserve_bytes) {
  *call_bytes = kCallStackBytes;
  *reserve_bytes = zel::StackReserve();
}

extern "C" void __stdcall zelTestBurnStack(int burn) {
  zel::test::SetStackBurnt(burn != 0);
  zel::test::SetReturnedCallBurn(burn > 1 ? std::size_t(burn) : 0);
}

extern "C" void __stdcall zelTestBurnSkipsFurtherDown(int bytes) {
  zel::test::SetBurnSkipsFurtherDown(bytes > 0 ? std::size_t(bytes) : 0);
}

extern "C" void __stdcall zelTestRaiseInCall(uint32_t code, uint32_t flags) {
  zel::test::SetRaiseInCall(code, flags);
}

extern "C" int __stdcall zelTestSelectCipherPath(int path) {
  for (zel::CipherPath p : zel::kCipherPaths)
    if (int(p) == path) return zel::SelectCipherPath(p);
  return 0;
}

extern "C" const char* __stdcall zelTestCipherPathName(void) {
  return zel::CipherPathName(zel::ActiveCipherPath());
}
