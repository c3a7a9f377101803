// see test_hooks.h; compiled into the test build of the module only.

#include "testbuild/test_hooks.h"

#include <cstring>

#include "api/call_stack.h"
#include "api/diagnostic_text.h"
#include "api/engine_set.h"
#include "api/library.h"
#include "cipher/cipher_path.h"
#include "platform/ansi_char_count.h"
#include "platform/stack_room.h"
#include "runtime/emulated_tls.h"
#include "testbuild/test_switches.h"

extern "C" void __stdcall zelTestErrorText(char* out) {
  std::memcpy(out, g_errorText, zel::kErrorTextSize);
}

extern "C" void __stdcall zelTestEngineCount(int* records, int* engines, int* held) {
  *records = *engines = *held = 0;
  for (const zel::EngineRecord* r = zel::FirstRecord(); r != nullptr; r = r->next) {
    ++*records;
    *engines += r->engine.load() != nullptr;
    *held += r->state.load() == zel::EngineRecord::kHeld;
  }
}

extern "C" int __stdcall zelTestEngineRecord(int index, void** record, void** engine) {
  zel::EngineRecord* r = zel::FirstRecord();
  for (int i = 0; i < index && r != nullptr; ++i) r = r->next;
  if (r == nullptr) return 0;
  *record = r;
  *engine = r->engine.load();
  return 1;
}

extern "C" uintptr_t __stdcall zelTestLibraryState(int* engine) {
  int records, engines, held;
  zelTestEngineCount(&records, &engines, &held);
  *engine = engines != 0;
  return reinterpret_cast<uintptr_t>(g_lib.load());
}

extern "C" int __stdcall zelTestEngineKeyIsClear(void) {
  const CAES fresh;  // Cleared, with the same tables and vtable
  int engines = 0;
  for (const zel::EngineRecord* r = zel::FirstRecord(); r != nullptr; r = r->next) {
    const CAES* engine = r->engine.load();
    if (r->state.load() == zel::EngineRecord::kHeld) return 0;
    if (engine == nullptr) continue;
    if (std::memcmp(engine, &fresh, sizeof fresh) != 0) return 0;
    ++engines;
  }
  return engines != 0;
}

extern "C" void __stdcall zelTestThreadSwitches(int skip, int count, uint32_t code, uint32_t flags,
                                                int generator_fails) {
  zel::test::SetThreadSwitches(skip, count, code, flags, generator_fails != 0);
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
  *call_bytes = zel::kCallStackBytes;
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
