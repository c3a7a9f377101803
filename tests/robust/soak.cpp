// Long use of ZelLib.dll: thousands of LoadLibrary/FreeLibrary cycles with
// calls in between, a long run of calls on one load, and failures injected
// at each allocation point and in the random source (through the test
// build), each followed by normal calls. The process's private memory and
// handle count are sampled before and after each part: neither may grow.
//
//   soak [LOAD_CYCLES] [CALLS]

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/wine/zellib_host.h"

namespace {

using zel_test::CipherCall;
using zel_test::Module;
using zel_test::TestModule;

struct Sample {
  SIZE_T private_bytes;
  DWORD handles;
};

// Committed private memory, summed over the address space, and the open
// handles, found by asking each candidate value (the process counters are
// not filled in under Wine).
Sample Take() {
  Sample s{0, 0};
  MEMORY_BASIC_INFORMATION info;
  for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) s.private_bytes += info.RegionSize;
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (next <= at) break;
    at = next;
  }
  for (ULONG_PTR h = 4; h < 0x10000; h += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++s.handles;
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

// Known and not the module's own: the statically linked GCC run-time
// creates a semaphore for the unwinder's frame-table mutex when the module
// is loaded (and one more for the exception machinery once an exception has
// been thrown in that load) and never closes them. `loads` is how many
// loads the part made, `throwing_loads` how many of them threw.
void Report(const char* part, const Sample& before, const Sample& after, long loads,
            long throwing_loads) {
  const long handle_growth = long(after.handles) - long(before.handles);
  std::printf("%-34s private bytes %8zu -> %8zu (%+ld), handles %lu -> %lu (%+ld, %ld per load)\n",
              part, size_t(before.private_bytes), size_t(after.private_bytes),
              long(after.private_bytes) - long(before.private_bytes), before.handles, after.handles,
              handle_growth, loads > 0 ? handle_growth / loads : 0);
  Expect(after.private_bytes <= before.private_bytes + kNoise, std::string(part) + ": memory grew");
  Expect(handle_growth <= loads + throwing_loads,
         std::string(part) + ": handles grew beyond the run-time's semaphores");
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

void LoadCycles(int cycles) {
  RoundTrips(Module("ZelLib.dll"));  // first-load costs out of the figures
  const Sample before = Take();
  int bad = 0;
  for (int i = 0; i < cycles; ++i) bad += !RoundTrips(Module("ZelLib.dll"));
  Report((std::to_string(cycles) + " load/unload cycles").c_str(), before, Take(), cycles, 0);
  Expect(bad == 0, "round trips failed in " + std::to_string(bad) + " cycles");
}

void LongRun(long calls) {
  const Module c("ZelLib.dll");
  RoundTrips(c);
  const Sample before = Take();
  long bad = 0;
  for (long i = 0; i < calls / 4; ++i) bad += !RoundTrips(c);
  Report((std::to_string(calls) + " calls on one load").c_str(), before, Take(), 0, 0);
  Expect(bad == 0, std::to_string(bad) + " failed round trips in the long run");
}

// Through the test build: the allocation numbered k of a fixed sequence of
// calls fails, for every k the sequence has; then the random source fails
// and goes missing. Each injected failure must end its call with the
// documented code, and the next calls must work.
int InjectFaults() {
  int injected = 0;
  const Sample before = Take();
  for (int k = 0; k < 4; ++k) {
    const TestModule c;
    unsigned char data[32] = {}, iv[16];
    char key[17] = "fault injection!";
    unsigned char* read_only =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READONLY));
    c.failAllocations(k, 1);
    // The sequence: engine created; engine discarded by a failed probe;
    // engine created again; a parameter report built; a normal call.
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
  Report("fault injection", before, Take(), 5, 5);
  return injected;
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 3000;
  const long calls = argc > 2 ? std::atol(argv[2]) : 200000;
  LoadCycles(cycles);
  LongRun(calls);
  const int injected = InjectFaults();
  std::printf("faults injected: %d (4 allocation points, 200 random-source failures)\n", injected);
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
