// see test_switches.h; compiled into the test build of the module only.

#include "testbuild/test_switches.h"

#include <windows.h>

#include <atomic>

namespace zel {
namespace test {
namespace {

// One thread's own switches (SetThreadSwitches): `thread` is 0 while the
// entry is free. Each entry's other fields are used by its thread alone.
struct ThreadSwitches {
  std::atomic<DWORD> thread{0};
  int allocation_skip = 0;
  int allocation_failures = 0;
  std::uint32_t raise_code = 0;
  std::uint32_t raise_flags = 0;
  bool generator_fails = false;
};
ThreadSwitches g_threads[64];
std::atomic<int> g_threadsInUse{0};

// The calling thread's entry; null when it has none (and `claim` is false,
// or all are taken).
ThreadSwitches* ThisThreadsSwitches(bool claim) {
  if (!claim && g_threadsInUse.load() == 0) return nullptr;
  const DWORD self = GetCurrentThreadId();
  for (ThreadSwitches& t : g_threads)
    if (t.thread.load() == self) return &t;
  if (!claim) return nullptr;
  for (ThreadSwitches& t : g_threads) {
    DWORD unused = 0;
    if (t.thread.compare_exchange_strong(unused, self)) {
      ++g_threadsInUse;
      return &t;
    }
  }
  return nullptr;
}

// Set by a test between calls; a test drives one call at a time.
bool g_randomLibraryMissing = false;
std::uint32_t g_fixedWords[64];
std::size_t g_fixedCount = 0;
std::size_t g_fixedNext = 0;
bool g_generatorFails = false;
volatile LONG g_allocations = 0;
int g_allocationSkip = 0;
int g_allocationFailures = 0;
std::size_t g_watchedSize = 0;
volatile LONG g_freedWatched = 0;
volatile LONG g_notWiped = 0;
std::uint32_t g_raiseCode = 0;
std::uint32_t g_raiseFlags = 0;
bool g_stackBurnt = true;
volatile bool g_threadLocalsFail = false;
std::size_t g_returnedCallBurn = 0;
std::size_t g_burnSkipsFurtherDown = 0;

}  // namespace

bool GeneratorMissing() {
  return g_randomLibraryMissing;
}

bool DrawFixedWord(std::uint32_t* word) {
  if (g_fixedNext >= g_fixedCount) return false;
  *word = g_fixedWords[g_fixedNext++];
  return true;
}

bool GeneratorFails() {
  if (g_generatorFails) return true;
  const ThreadSwitches* own = ThisThreadsSwitches(false);
  return own != nullptr && own->generator_fails;
}

long AllocationCount() {
  return g_allocations;
}

bool AllocationFails() {
  InterlockedIncrement(&g_allocations);
  if (ThreadSwitches* own = ThisThreadsSwitches(false)) {
    if (own->allocation_skip > 0) {
      --own->allocation_skip;
    } else if (own->allocation_failures > 0) {
      --own->allocation_failures;
      return true;
    }
  }
  if (g_allocationFailures == 0) return false;
  if (g_allocationSkip > 0) {
    --g_allocationSkip;
    return false;
  }
  --g_allocationFailures;
  return true;
}

bool ThreadLocalAllocationFails() {
  return g_threadLocalsFail;
}

void SetThreadLocalAllocationFails(bool fails) {
  g_threadLocalsFail = fails;
}

void InspectFreedBlock(const void* block) {
  if (g_watchedSize == 0) return;
  const std::size_t size = HeapSize(GetProcessHeap(), 0, block);
  if (size != g_watchedSize) return;
  InterlockedIncrement(&g_freedWatched);
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = sizeof(void*); i < size; ++i) {
    if (bytes[i] != 0) {
      InterlockedIncrement(&g_notWiped);
      return;
    }
  }
}

void RaiseIfAsked() {
  if (g_raiseCode != 0) RaiseException(g_raiseCode, g_raiseFlags, 0, nullptr);
  const ThreadSwitches* own = ThisThreadsSwitches(false);
  if (own != nullptr && own->raise_code != 0)
    RaiseException(own->raise_code, own->raise_flags, 0, nullptr);
}

bool StackIsBurnt() {
#ifdef ZELLIB_BROKEN_STACK_BURN
  // The self-test kit's control: a module that leaves its dead stack as it
  // is, which the residue cases must catch.
  return false;
#else
  return g_stackBurnt;
#endif
}

std::size_t ReturnedCallBurn(std::size_t normal) {
  return g_returnedCallBurn != 0 ? g_returnedCallBurn : normal;
}

std::size_t BurnSkipsFurtherDown() {
  return g_burnSkipsFurtherDown;
}

void ApplyAttachSwitches() {
  char value[8];
  const DWORD n = GetEnvironmentVariableA("ZELLIB_TEST_FAIL_ATTACH", value, sizeof value);
  if (n == 1 && value[0] == '1') FailAllocations(0, 1);
}

static char* AppendDecimal(char* out, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

void PublishDetachCounts() {
  char text[32];
  char* end = AppendDecimal(text, unsigned(g_freedWatched));
  *end++ = ' ';
  end = AppendDecimal(end, unsigned(g_notWiped));
  *end = 0;
  SetEnvironmentVariableA("ZELLIB_TEST_ENGINE_FREES", text);
}

void SetRandomLibraryMissing(bool missing) {
  g_randomLibraryMissing = missing;
}

void QueueFixedWords(const std::uint32_t* words, std::size_t count) {
  if (count > sizeof g_fixedWords / sizeof g_fixedWords[0]) count = 0;
  for (std::size_t i = 0; i < count; ++i) g_fixedWords[i] = words[i];
  g_fixedCount = count;
  g_fixedNext = 0;
}

void SetGeneratorFails(bool fails) {
  g_generatorFails = fails;
}

void FailAllocations(int skip, int count) {
  g_allocationSkip = skip;
  g_allocationFailures = count;
}

void WatchFreedBlocksOfSize(std::size_t size) {
  g_watchedSize = size;
  InterlockedExchange(&g_freedWatched, 0);
  InterlockedExchange(&g_notWiped, 0);
}

void SetStackBurnt(bool burnt) {
  g_stackBurnt = burnt;
}

void SetReturnedCallBurn(std::size_t bytes) {
  g_returnedCallBurn = bytes;
}

void SetBurnSkipsFurtherDown(std::size_t bytes) {
  g_burnSkipsFurtherDown = bytes;
}

void SetThreadSwitches(int skip, int count, std::uint32_t code, std::uint32_t flags,
                       bool generator_fails) {
  const bool none = skip == 0 && count == 0 && code == 0 && !generator_fails;
  ThreadSwitches* own = ThisThreadsSwitches(!none);
  if (own == nullptr) return;
  own->allocation_skip = skip;
  own->allocation_failures = count;
  own->raise_code = code;
  own->raise_flags = flags;
  own->generator_fails = generator_fails;
  if (none) {
    own->thread.store(0);
    --g_threadsInUse;
  }
}

void SetRaiseInCall(std::uint32_t code, std::uint32_t flags) {
  g_raiseCode = code;
  g_raiseFlags = flags;
}

void FreedBlockCounts(int* freed, int* not_wiped) {
  *freed = int(g_freedWatched);
  *not_wiped = int(g_notWiped);
}

}  // namespace test
}  // namespace zel
