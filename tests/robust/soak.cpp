// Long use of ZelLib.dll: thousands of LoadLibrary/FreeLibrary cycles, each
// with 16 threads making calls and a caught fault, all joined before the
// unload; a long run of calls on one load, from one thread and from 64 at
// once; and failures injected at each allocation point and in the random
// source, each followed by normal calls. The process's private memory,
// handles and free TLS and FLS indexes are sampled before and after each
// part: none may change, and the host's own exceptions must work throughout
// (a vectored handler left behind by an unloaded module would end the
// process at the next one). The cycles and the 64 threads run on the test
// build, whose engine set is counted: no more engines than calls were ever
// in flight at once, none held once the threads are joined, and every one
// wiped before it is freed.
//
//   soak [LOAD_CYCLES] [CALLS]

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/consumer/process_machine.h"
#include "tests/host/host_seh.h"
#include "tests/host/process_resources.h"
#include "tests/wine/zellib_host.h"

namespace {

using zel_test::CipherCall;
using zel_test::FreeFlsIndexes;
using zel_test::FreeTlsIndexes;
using zel_test::Module;
using zel_test::OpenHandles;
using zel_test::TestModule;

struct Sample {
  SIZE_T private_bytes;
  SIZE_T heap_in_use;
  DWORD handles;
  int free_tls;
  int free_fls;
};

// The bytes of the blocks in use in every heap of the process: what a leak
// adds to, whatever the heap's pages do.
SIZE_T HeapInUse() {
  HANDLE heaps[64];
  const DWORD n = GetProcessHeaps(64, heaps);
  SIZE_T in_use = 0;
  for (DWORD h = 0; h < n && h < 64; ++h) {
    HeapLock(heaps[h]);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[h], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) in_use += entry.cbData;
    HeapUnlock(heaps[h]);
  }
  return in_use;
}

// Committed private memory, summed over the address space, and the heaps'
// blocks in use. Taken while no other thread runs.
Sample Take() {
  Sample s{0, HeapInUse(), OpenHandles(), FreeTlsIndexes(), FreeFlsIndexes()};
  MEMORY_BASIC_INFORMATION info;
  for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) s.private_bytes += info.RegionSize;
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return s;
}

int g_failed = 0, g_passed = 0;

void Expect(bool ok, const std::string& what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAIL: %s\n", what.c_str());
  }
}

// Memory may move by a few pages of heap bookkeeping; 64 KiB over thousands
// of cycles would be a leak of a few bytes per cycle at most.
constexpr SIZE_T kNoise = 64 * 1024;
// With many threads allocating at once the heaps' committed pages wander
// with the threads' interleaving, with no more blocks in use: under Wine
// 64-bit, from +0 to +512 KB over 9,000 cycles of 16 threads, in runs of
// the same build. The blocks in use are held to kNoise there too.
constexpr SIZE_T kThreadedNoise = 1024 * 1024;

void Print(const std::string& part, const Sample& before, const Sample& after) {
  std::printf(
      "%-40s private bytes %9zu -> %9zu (%+ld), heap in use %+ld, handles %lu -> %lu, free TLS "
      "indexes %d -> %d, free FLS indexes %d -> %d\n",
      part.c_str(), size_t(before.private_bytes), size_t(after.private_bytes),
      long(after.private_bytes) - long(before.private_bytes),
      long(after.heap_in_use) - long(before.heap_in_use), before.handles, after.handles,
      before.free_tls, after.free_tls, before.free_fls, after.free_fls);
}

void ExpectNoMemoryGrowth(const std::string& part, const Sample& before, const Sample& after,
                          SIZE_T private_noise = kNoise) {
  Expect(after.private_bytes <= before.private_bytes + private_noise, part + ": memory grew");
  Expect(after.heap_in_use <= before.heap_in_use + kNoise, part + ": heap blocks in use grew");
}

void ExpectNoHandlesOrIndexesLost(const std::string& part, const Sample& before,
                                  const Sample& after) {
  Expect(after.handles <= before.handles, part + ": handles were lost");
  Expect(after.free_tls == before.free_tls, part + ": TLS indexes were lost");
  Expect(after.free_fls == before.free_fls, part + ": FLS indexes were lost");
}

void Report(const std::string& part, const Sample& before, const Sample& after) {
  Print(part, before, after);
  ExpectNoMemoryGrowth(part, before, after);
  ExpectNoHandlesOrIndexesLost(part, before, after);
}

// The host's own exceptions, handled by the host: an access violation under
// its frame handler, and a raised C++ exception of another compiler. Returns
// the ticks of 1,000 of them, which the report compares across the cycles.
bool g_hostExceptionsWork = true;
DWORD HostExceptions() {
  const DWORD start = GetTickCount();
  for (int i = 0; i < 1000; ++i) {
    DWORD code = 0;
    g_hostExceptionsWork &= !zel_test::HostTry([] { *static_cast<volatile int*>(nullptr) = 1; },
                                               zel_test::AnyException, &code) &&
                            code == EXCEPTION_ACCESS_VIOLATION;
    g_hostExceptionsWork &= !zel_test::HostTry([] { RaiseException(0xE06D7363, 0, 0, nullptr); },
                                               zel_test::AnyException, &code);
  }
  return GetTickCount() - start;
}

// An encrypt/decrypt round trip and a fresh-key one; true when both restore.
bool RoundTrips(const Module& c) {
  if (!c.loaded()) return false;
  unsigned char data[96], iv[32];
  char key[33] = "soak test key, soak test key, 32";
  for (int i = 0; i < 96; ++i) data[i] = (unsigned char)i;
  bool ok = c.encrypt(data, 8, 8, iv, key, 96) && c.decrypt(data, 8, 8, iv, key, 96);
  char fresh[33] = {};
  ok = ok && c.encryptKeys(data, 6, 4, iv, fresh, 96) && c.decrypt(data, 6, 4, iv, fresh, 96);
  for (int i = 0; i < 96; ++i) ok = ok && data[i] == (unsigned char)i;
  return ok;
}

// A call that faults inside the module (a null key) and is caught there.
bool CatchesAFault(const Module& c) {
  unsigned char data[32] = {}, iv[16];
  SetLastError(0);
  return c.encrypt(data, 4, 4, iv, nullptr, 32) == 0 && GetLastError() == ERR_FATAL;
}

// The loader's reference count of the module named `name` (as the loader
// keeps it in the module's entry of the process's module list: the count
// beside the flags, which is Wine's and that of Windows before 8), or -1
// when no such module is loaded. Read from the list, not by loading or
// freeing the module, which would change it.
int LoaderReferences(const wchar_t* name) {
  struct Entry {  // from its in-memory-order links on
    LIST_ENTRY in_memory_order;
    LIST_ENTRY in_initialization_order;
    void* base;
    void* entry_point;
    ULONG image_size;
    UNICODE_STRING full_name;
    UNICODE_STRING base_name;
    ULONG flags;
    SHORT load_count;
  };
  const HMODULE module = GetModuleHandleW(name);
  if (module == nullptr) return -1;
  const PEB* peb = nullptr;  // the thread block's pointer to the process block
#if defined(__x86_64__)
  __asm__("movq %%gs:0x60, %0" : "=r"(peb));
#else
  __asm__("movl %%fs:0x30, %0" : "=r"(peb));
#endif
  const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
  for (const LIST_ENTRY* at = head->Flink; at != head; at = at->Flink) {
    const Entry* entry = reinterpret_cast<const Entry*>(at);
    if (entry->base == module) return entry->load_count;
  }
  return -1;
}

// The generator's DLL must be taken and given back with the module: loaded
// (or referenced once more) while a module is loaded, and back to where it
// was when the last one goes, however many cycles ran.
struct GeneratorReferences {
  int before;  // -1: not loaded
  int during;
  int after;
};

void ReportGeneratorReferences(const std::string& part, const GeneratorReferences& r) {
  std::printf(
      "%-40s advapi32 references %d before, %d with a module loaded, %d after (-1: not "
      "loaded)\n",
      part.c_str(), r.before, r.during, r.after);
  Expect(r.during >= 1 && r.during == (r.before < 0 ? 1 : r.before + 1),
         part + ": advapi32 is referenced once more while the module is loaded");
  Expect(r.after == r.before, part + (r.before < 0 ? ": advapi32 stays loaded after the last unload"
                                                   : ": advapi32's reference count grew"));
}

// A few cycles from a process that does not hold advapi32 itself: the
// generator's DLL goes with the module's last unload. (Not part of the
// memory figures: Wine 8 itself keeps a few hundred bytes each time advapi32
// is loaded and unloaded, 2.4 MB over 9,000 cycles of a program that does
// only that.)
void GeneratorGoesWithTheModule() {
  GeneratorReferences r{LoaderReferences(L"advapi32.dll"), 0, 0};
  for (int i = 0; i < 3; ++i) {
    const Module c("ZelLib.dll");
    RoundTrips(c);
    r.during = LoaderReferences(L"advapi32.dll");
  }
  r.after = LoaderReferences(L"advapi32.dll");
  ReportGeneratorReferences("generator's DLL, 3 cycles", r);
}

template <class Fn>
struct ThreadStart {
  const Fn* fn;
  int index;
  static DWORD WINAPI Run(void* p) {
    const ThreadStart* s = static_cast<const ThreadStart*>(p);
    (*s->fn)(s->index);
    return 0;
  }
};

// Runs fn(index) on `threads` threads at once (256 KiB of stack reserved for
// each), and joins them all.
template <class Fn>
void OnThreads(int threads, const Fn& fn) {
  std::vector<ThreadStart<Fn>> starts;
  for (int t = 0; t < threads; ++t) starts.push_back({&fn, t});
  std::vector<HANDLE> handles;
  for (ThreadStart<Fn>& start : starts)
    handles.push_back(CreateThread(nullptr, 256 << 10, ThreadStart<Fn>::Run, &start,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  for (HANDLE h : handles) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
}

// The engine sets of a run of loads: the most records and engines one held
// once its threads were joined, the records still held then (none may be),
// and the engines the unloads freed (ZELLIB_TEST_ENGINE_FREES), against
// those that existed before them.
struct EngineTally {
  int most_records = 0, most_engines = 0, held = 0;
  long existing = 0, freed = 0, not_wiped = 0;

  void Add(const TestModule::Engines& e) {
    most_records = e.records > most_records ? e.records : most_records;
    most_engines = e.engines > most_engines ? e.engines : most_engines;
    held += e.held;
    existing += e.engines;
  }
  // After an unload of a module that watched its engine frees.
  void AddFrees() {
    char counts[32] = {};
    GetEnvironmentVariableA("ZELLIB_TEST_ENGINE_FREES", counts, sizeof counts);
    int f = 0, n = 0;
    std::sscanf(counts, "%d %d", &f, &n);
    freed += f;
    not_wiped += n;
  }
  void Report(const std::string& part, int threads) const {
    std::printf(
        "%-40s at most %d records and %d engines on %d threads; %d held after the join; %ld "
        "engines freed at unload of %ld, %ld of them not wiped\n",
        part.c_str(), most_records, most_engines, threads, held, freed, existing, not_wiped);
    Expect(most_records <= threads && most_engines <= most_records,
           part + ": more engines than calls in flight");
    Expect(held == 0, part + ": engines still held after the threads were joined");
    Expect(freed == existing && not_wiped == 0,
           part + ": engines not freed, or not wiped, at unload");
  }
};

// Load, 16 threads each making calls and a caught fault, all joined,
// unload: `cycles` times. Memory is compared between a tenth of the cycles
// and the end, so that the first loads' costs (heap growth, the system's
// caches) are out of the figure. The host holds advapi32 itself meanwhile,
// as most programs do (they import it): its reference count must not grow.
void LoadCycles(int cycles) {
  constexpr int kThreads = 16;
  GeneratorGoesWithTheModule();
  const HMODULE host_advapi = LoadLibraryW(L"advapi32.dll");
  GeneratorReferences references{LoaderReferences(L"advapi32.dll"), 0, 0};
  {
    const TestModule warm;
    OnThreads(kThreads, [&](int) { RoundTrips(warm) && CatchesAFault(warm); });
    references.during = LoaderReferences(L"advapi32.dll");
  }
  const DWORD host_before = HostExceptions();
  const Sample before = Take();
  Sample tenth = before;
  std::atomic<int> bad{0};
  EngineTally engines;
  for (int i = 1; i <= cycles; ++i) {
    {
      const TestModule c;
      c.watchEngineFrees();
      OnThreads(kThreads, [&](int) { bad += !RoundTrips(c) || !CatchesAFault(c); });
      engines.Add(c.CountEngines());
    }
    engines.AddFrees();
    if (i == cycles / 10) tenth = Take();
  }
  const Sample after = Take();
  references.after = LoaderReferences(L"advapi32.dll");
  ReportGeneratorReferences("generator's DLL, host holding it", references);
  FreeLibrary(host_advapi);
  const DWORD host_after = HostExceptions();
  const std::string all = std::to_string(cycles) + " cycles of 16 threads";
  const std::string last =
      "  cycles " + std::to_string(cycles / 10) + " to " + std::to_string(cycles);
  Print(all, before, after);
  Print(last, tenth, after);
  engines.Report(all, kThreads);
  ExpectNoHandlesOrIndexesLost(all, before, after);
  ExpectNoMemoryGrowth(last, tenth, after, kThreadedNoise);
  Expect(bad == 0, "calls or caught faults failed " + std::to_string(bad.load()) + " times");
  Expect(g_hostExceptionsWork, "the host's own exceptions after the cycles");
  std::printf("%-40s %lu ms before the cycles, %lu ms after (1,000 of each kind)\n",
              "host's own exceptions", host_before, host_after);
}

void LongRun(long calls) {
  const Module c("ZelLib.dll");
  RoundTrips(c);
  const Sample before = Take();
  long bad = 0;
  for (long i = 0; i < calls / 4; ++i) bad += !RoundTrips(c);
  Report(std::to_string(calls) + " calls on one load", before, Take());
  Expect(bad == 0, std::to_string(bad) + " failed round trips in the long run");
}

// `calls` calls from 64 threads at once on one load of the test build, and
// the engine set it held then; twice, the first time to grow the process's
// heap to what 64 threads use. The second load's unload must give back all
// it took: its engines and records among them.
void ManyThreads(long calls) {
  constexpr int kThreads = 64;
  const long round_trips = calls / 4 / kThreads;
  std::atomic<long> bad{0};
  EngineTally engines;
  auto load_and_call = [&] {
    const TestModule c;
    c.watchEngineFrees();
    OnThreads(kThreads, [&](int) {
      for (long i = 0; i < round_trips; ++i) bad += !RoundTrips(c);
    });
    engines.Add(c.CountEngines());
  };
  load_and_call();
  engines.AddFrees();
  const Sample before = Take();
  load_and_call();
  engines.AddFrees();
  const Sample after = Take();
  const std::string part = std::to_string(calls) + " calls from 64 threads";
  engines.Report(part + ", twice", kThreads);
  Print(part + ", the second load", before, after);
  ExpectNoMemoryGrowth(part + ", the second load", before, after, kThreadedNoise);
  ExpectNoHandlesOrIndexesLost(part + ", the second load", before, after);
  Expect(bad == 0, std::to_string(bad.load()) + " failed round trips on 64 threads");
}

// Through the test build: the allocation numbered k of a fixed sequence of
// calls fails, for every k the sequence has; then the random source fails
// and goes missing. Each injected failure must end its call with the
// documented code, and the next calls must work.
int InjectFaults() {
  int injected = 0;
  const Sample before = Take();
  for (int k = 0; k < 5; ++k) {
    const TestModule c;
    unsigned char data[32] = {}, iv[16];
    char key[17] = "fault injection!";
    unsigned char* read_only =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READONLY));
    c.failAllocations(k, 1);
    // The sequence: engine record and engine created; engine discarded by a
    // failed probe; engine created again; a parameter report built; a
    // normal call.
    DWORD codes[5];
    char line[1025] = {};
    auto run = [&](int i, CipherCall fn, unsigned char* buffer) {
      SetLastError(0);
      fn(buffer, 4, 4, iv, key, 32);
      codes[i] = GetLastError();
      if (codes[i] == ERR_FATAL) c.errorText(line);
    };
    run(0, c.encrypt, data);
    run(1, c.decrypt, read_only);
    run(2, c.decrypt, data);
    c.setGeneratorMissing(1);
    run(3, c.encrypt, data);
    c.setGeneratorMissing(0);
    run(4, c.encrypt, data);
    c.failAllocations(0, 0);
    const DWORD normal[5] = {0, ERR_NOT_WRITABLE, 0, ERR_INVALID_PARAMETER, 0};
    int fatal = 0, differing = 0;
    for (int i = 0; i < 5; ++i) {
      if (codes[i] == ERR_FATAL)
        ++fatal;
      else if (codes[i] != normal[i])
        ++differing;
    }
    // An allocation that fails in the report's builder is caught there (an
    // empty report is raised instead), so that one shows no ERR_FATAL.
    const bool report_allocation = fatal == 0 && differing == 0;
    Expect(differing == 0 && (fatal == 1 || report_allocation),
           "allocation " + std::to_string(k) + ": unexpected codes");
    if (fatal == 1)
      Expect(std::strcmp(line, "bad allocation") == 0,
             "allocation " + std::to_string(k) + " text: " + line);
    Expect(RoundTrips(c), "calls after allocation failure " + std::to_string(k));
    ++injected;
    VirtualFree(read_only, 0, MEM_RELEASE);
  }
  {  // unloaded before the sample is taken
    const TestModule c;
    unsigned char data[32] = {}, iv[16];
    char key[33] = {};
    for (int round = 0; round < 100; ++round) {
      c.setGeneratorFails(1);
      SetLastError(0);
      Expect(c.encryptKeys(data, 4, 8, iv, key, 32) == 0 && GetLastError() == ERR_FATAL,
             "generator failure");
      c.setGeneratorFails(0);
      c.setGeneratorMissing(1);
      SetLastError(0);
      Expect(c.encrypt(data, 4, 8, iv, key, 32) == 0 && GetLastError() == ERR_INVALID_PARAMETER,
             "generator missing");
      c.setGeneratorMissing(0);
      Expect(RoundTrips(c), "calls after a random-source failure");
      injected += 2;
    }
  }
  Report("fault injection", before, Take());
  return injected;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ZelProcessIsOfBuildMachine()) {
    std::printf("FAIL: not a process of the build's architecture, " ZEL_BUILD_MACHINE_NAME "\n");
    return 1;
  }
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 10000;
  const long calls = argc > 2 ? std::atol(argv[2]) : 200000;
  LoadCycles(cycles);
  LongRun(calls);
  ManyThreads(calls);
  const int injected = InjectFaults();
  std::printf("faults injected: %d (5 allocation points, 200 random-source failures)\n", injected);
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
