// Cases of the self-test that only a real Windows can decide, because Wine
// enforces none of what they check: each asks the system whether the
// feature is in force for this process and, when it is not, exits with 77
// and says why (the runner reports that as skipped, never as passed).
//
//   windows_only CASE
//
//   sehop_faulting_calls   32-bit x86: faulting calls and the host's own
//                          exceptions with SEHOP's chain validation in force
//                          (the runner starts the case with the
//                          process-creation mitigation attribute)
//   generator_output_scan  where the system's random generator leaves the
//                          key and vector it drew for encryptKeys: the whole
//                          address space is searched; reported, never failed,
//                          since the module cannot reach memory the system's
//                          generator keeps
//   benchmark              about 10 seconds of AES-256-CBC through the test
//                          build on the hardware path and on the table path:
//                          figures only, never a failure
//
// Prints PASS, FAIL or REPORT lines; exit code 0 when every check passed.

#include <windows.h>
// after windows.h, whose types it uses
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_seh.h"
#include "tests/kit/mitigations.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

constexpr int kSkipped = 77;
int g_failed = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  if (!ok) ++g_failed;
}

const char kKey[33] = "windows-only cases key, 32 chars";

#if !defined(_WIN64)
// The exception-record chain as SEHOP validates it before dispatching: each
// record on the thread's stack, above the one before, 4-byte aligned, the
// last one's next pointer 0xFFFFFFFF. Read from a vectored handler while a
// fault inside a call is dispatched, so that the module's own record is on
// the chain.
struct ChainReport {
  int records = 0;
  bool sound = true;
  std::string why;
};
ChainReport g_chain;
bool g_walked = false;

ChainReport WalkChain() {
  ChainReport r;
  // The thread block's own address, at fs:[0x18] (NtCurrentTeb as a load
  // the compiler's bounds checks do not misread).
  const NT_TIB* tib;
  __asm__("movl %%fs:0x18, %0" : "=r"(tib));
  const auto low = reinterpret_cast<uintptr_t>(tib->StackLimit);
  const auto high = reinterpret_cast<uintptr_t>(tib->StackBase);
  uintptr_t previous = 0;
  for (const EXCEPTION_REGISTRATION_RECORD* rec = tib->ExceptionList;
       reinterpret_cast<uintptr_t>(rec) != 0xFFFFFFFF; rec = rec->Next) {
    const auto at = reinterpret_cast<uintptr_t>(rec);
    ++r.records;
    if (at < low || at + sizeof *rec > high || at % 4 != 0 || at <= previous ||
        rec->Handler == nullptr || r.records > 1000) {
      char text[96];
      std::snprintf(text, sizeof text, "record %d at 0x%08x breaks the chain", r.records,
                    unsigned(at));
      r.sound = false;
      r.why = text;
      return r;
    }
    previous = at;
  }
  return r;
}

LONG CALLBACK WalkOnFault(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && !g_walked) {
    g_chain = WalkChain();
    g_walked = true;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

int SehopFaultingCalls() {
  const zel_kit::Mitigation sehop = zel_kit::SehopOf(GetCurrentProcess());
  if (sehop.state != zel_kit::State::kOn) {
    std::printf("SEHOP is not in force for this process (%s): nothing to check\n",
                sehop.how.c_str());
    return kSkipped;
  }
  std::printf("SEHOP in force (%s)\n", sehop.how.c_str());
  std::printf(
      "note: ZelLib.dll has no safe-handler table (no load configuration) and is not marked "
      "\"no SEH\": the system takes its handler as that of an image without SafeSEH data\n");
  Module dll("ZelLib.dll");
  Check(dll.loaded(), "ZelLib.dll loaded");
  if (!dll.loaded()) return 1;
  PVOID walker = AddVectoredExceptionHandler(1, WalkOnFault);
  unsigned char data[32] = {}, iv[16];
  Check(Call(dll.encrypt, data, 4, 8, iv, nullptr, 32) == Failure(ERR_FATAL),
        "a faulting call (null key) fails with ERR_FATAL: the system dispatched to the "
        "module's handler through a validated chain");
  RemoveVectoredExceptionHandler(walker);
  Check(g_walked && g_chain.sound,
        "the chain the dispatcher validated, as read during the fault: " +
            std::to_string(g_chain.records) + " records" +
            (g_chain.why.empty() ? "" : ", " + g_chain.why));
  bool threads_ok = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        unsigned char d[32] = {}, v[16];
        if (!(Call(dll.decrypt, d, 4, 8, reinterpret_cast<void*>(16), kKey, 32) ==
              Failure(ERR_FATAL)))
          threads_ok = false;
        if (!(Call(dll.encrypt, d, 4, 8, v, kKey, 32) == kSuccess)) threads_ok = false;
      }
    });
  for (auto& t : threads) t.join();
  Check(threads_ok, "200 faulting and 200 good calls on four threads");
  DWORD code = 0;
  const bool returned =
      HostTry([] { *static_cast<volatile int*>(nullptr) = 1; }, AnyException, &code);
  Check(!returned && code == EXCEPTION_ACCESS_VIOLATION,
        "the host's own access violation still reaches the host's own handler");
  return g_failed ? 1 : 0;
}
#endif

// Where copies of `needle` lie in the process, outside `own` (the buffers
// the caller holds), with the module or kind of memory each is in.
std::vector<std::string> FindCopies(const unsigned char* needle, size_t n,
                                    const std::vector<const void*>& own) {
  std::vector<std::string> found;
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const char* at = static_cast<const char*>(si.lpMinimumApplicationAddress);
  const char* end = static_cast<const char*>(si.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION mbi;
  while (at < end && VirtualQuery(at, &mbi, sizeof mbi) == sizeof mbi) {
    const char* base = static_cast<const char*>(mbi.BaseAddress);
    const char* next = base + mbi.RegionSize;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (mbi.State == MEM_COMMIT && (mbi.Protect & readable) && !(mbi.Protect & PAGE_GUARD)) {
      for (const char* p = base; p + n <= next; ++p) {
        if (static_cast<unsigned char>(*p) != needle[0] || std::memcmp(p, needle, n) != 0) continue;
        bool mine = p == static_cast<const void*>(needle);
        for (const void* o : own) mine = mine || p == o;
        if (mine) continue;
        char name[MAX_PATH] = "";
        HMODULE module = nullptr;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               p, &module))
          GetModuleBaseNameA(GetCurrentProcess(), module, name, sizeof name);
        char where[MAX_PATH + 96];
        std::snprintf(where, sizeof where, "%p (%s%s)", static_cast<const void*>(p),
                      mbi.Type == MEM_IMAGE    ? "image "
                      : mbi.Type == MEM_MAPPED ? "mapped "
                                               : "private ",
                      *name ? name : "memory");
        found.push_back(where);
      }
    }
    at = next;
  }
  return found;
}

int GeneratorOutputScan() {
  Module dll("ZelLib.dll");
  Check(dll.loaded(), "ZelLib.dll loaded");
  if (!dll.loaded()) return 1;
  // Fixed pages of the host's own hold what the call handed back, so that
  // the search knows its own copies.
  auto* mine = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  unsigned char* data = mine;
  unsigned char* iv = mine + 1024;
  char* key = reinterpret_cast<char*>(mine + 2048);
  std::memset(mine, 0, 4096);
  Check(Call(dll.encryptKeys, data, 4, 8, iv, key, 64) == kSuccess,
        "encryptKeys drew a key and a vector");
  unsigned char drawn_key[32], drawn_iv[16];
  std::memcpy(drawn_key, key, 32);
  std::memcpy(drawn_iv, iv, 16);
  const std::vector<const void*> own = {key, iv, drawn_key, drawn_iv};
  const auto key_copies = FindCopies(drawn_key, 32, own);
  const auto iv_copies = FindCopies(drawn_iv, 16, own);
  auto list = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s.empty() ? std::string("none") : s;
  };
  std::printf("REPORT: copies of the drawn key elsewhere in the process: %zu: %s\n",
              key_copies.size(), list(key_copies).c_str());
  std::printf("REPORT: copies of the drawn vector elsewhere in the process: %zu: %s\n",
              iv_copies.size(), list(iv_copies).c_str());
  // The last line is the runner's one line of detail: the places, by module.
  auto places = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) {
      const std::string where = x.substr(x.find('(') + 1, x.size() - x.find('(') - 2);
      if (s.find(where) == std::string::npos) s += (s.empty() ? "" : ", ") + where;
    }
    return s.empty() ? std::string("nowhere else") : s;
  };
  std::printf(
      "REPORT: %zu copies of the drawn key (in %s) and %zu of the vector (in %s) outside the "
      "host's buffers; memory the system's generator keeps is out of the module's reach\n",
      key_copies.size(), places(key_copies).c_str(), iv_copies.size(), places(iv_copies).c_str());
  VirtualFree(mine, 0, MEM_RELEASE);
  return g_failed ? 1 : 0;
}

// Throughput of one path for `seconds`: MB/s of encrypt and of decrypt
// over 64 KiB buffers.
void Throughput(const TestModule& dll, double seconds, double* enc, double* dec) {
  std::vector<unsigned char> data(65536, 0x5A);
  unsigned char iv[16];
  LARGE_INTEGER frequency, t0, t1;
  QueryPerformanceFrequency(&frequency);
  for (int pass = 0; pass < 2; ++pass) {
    long long bytes = 0;
    QueryPerformanceCounter(&t0);
    do {
      for (int i = 0; i < 16; ++i) {
        if (pass == 0)
          Call(dll.encrypt, data.data(), 4, 8, iv, kKey, unsigned(data.size()));
        else
          Call(dll.decrypt, data.data(), 4, 8, iv, kKey, unsigned(data.size()));
        bytes += static_cast<long long>(data.size());
      }
      QueryPerformanceCounter(&t1);
    } while (double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart) < seconds / 2);
    const double mbps =
        double(bytes) / 1e6 / (double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart));
    *(pass == 0 ? enc : dec) = mbps;
  }
}

int Benchmark() {
  TestModule dll;
  if (!dll.loaded()) {
    std::printf("FAIL: ZelLibTest.dll did not load\n");
    return 1;
  }
  double table_enc = 0, table_dec = 0, hw_enc = 0, hw_dec = 0;
  const auto select = dll.selectCipherPath;
  if (select(1)) {
    Throughput(dll, 5, &hw_enc, &hw_dec);
    std::printf(
        "REPORT: hardware path, AES-256-CBC, 64 KiB calls: encrypt %.0f MB/s, decrypt %.0f MB/s\n",
        hw_enc, hw_dec);
  } else {
    std::printf("REPORT: this processor has no AES instructions: no hardware path to measure\n");
  }
  select(0);
  Throughput(dll, hw_enc > 0 ? 5 : 10, &table_enc, &table_dec);
  std::printf(
      "REPORT: table path, AES-256-CBC, 64 KiB calls: encrypt %.0f MB/s, decrypt %.0f MB/s\n",
      table_enc, table_dec);
  if (hw_enc > 0)
    std::printf("REPORT: hardware path against the table path: encrypt %.1fx, decrypt %.1fx\n",
                hw_enc / table_enc, hw_dec / table_dec);
  return 0;
}

}  // namespace
}  // namespace zel_test

int main(int argc, char** argv) {
  const std::string name = argc == 2 ? argv[1] : "";
#if !defined(_WIN64)
  if (name == "sehop_faulting_calls") return zel_test::SehopFaultingCalls();
#endif
  if (name == "generator_output_scan") return zel_test::GeneratorOutputScan();
  if (name == "benchmark") return zel_test::Benchmark();
  std::printf("usage: windows_only CASE; cases:%s generator_output_scan benchmark\n",
              sizeof(void*) == 4 ? " sehop_faulting_calls" : "");
  return 2;
}
