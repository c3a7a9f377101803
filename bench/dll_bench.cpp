// ZelLib.dll under Wine, as a host calls it: the product DLL (on the widest
// tier the processor has, or the one ZELLIB_MAX_TIER in this program's
// environment allows), the test build on the table path and, when one is
// given, a baseline build of the product DLL (ZelLibBaseline.dll beside this
// program: the DLL of an earlier commit), each comparison gated by the
// canary (timing.h). With ZELLIB_MAX_TIER set, ZelLibUncapped.dll beside
// this program (a copy of ZelLib.dll) is loaded with the variable removed,
// so that the capped DLL's speed is set against the uncapped one's. MB/s of encrypt and decrypt
// for all nine block/key sizes on 1 MiB buffers; the cost of small calls in
// three layouts of the buffers (data and vector in one heap block, in two,
// on the caller's stack), where the per-call work (probes, random vector,
// stack burn) dominates; the cost of each system service a call uses, timed
// alone; with a file of the peers' native figures (native_bench figures:
// OpenSSL with AES-NI, OpenSSL's SSSE3 code, libmcrypt's 256-bit blocks),
// the ratio of the DLL to each (separate processes: the range over several
// processes shows how far that holds). Then it counts, through
// the test build, the allocations of 10,000 calls once the engine exists.
// The rows are for bench/aggregate.py.
//
//   dll_bench [OPENSSL_FIGURES_FILE]

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "api/ZelLib.h"
#include "bench/timing.h"
#include "testbuild/test_hooks.h"

extern "C" __declspec(dllimport) BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace {

using Call = int(__stdcall*)(unsigned char*, int, int, unsigned char*, char*, unsigned int);

std::map<std::string, double> ReadFigures(const char* path) {
  std::map<std::string, double> figures;
  if (path == nullptr) return figures;
  if (FILE* f = std::fopen(path, "r")) {
    char name[64];
    double mbs;
    while (std::fscanf(f, "%63s %lf", name, &mbs) == 2) figures[name] = mbs;
    std::fclose(f);
  }
  return figures;
}

template <class Fn>
Fn Resolve(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

struct Dll {
  Call enc = nullptr, dec = nullptr;
  explicit operator bool() const { return enc != nullptr; }
};

Dll Calls(HMODULE module) {
  Dll d;
  if (module == nullptr) return d;
  d.enc = Resolve<Call>(module, "encrypt");
  d.dec = Resolve<Call>(module, "decrypt");
  return d;
}

char g_key[33] = "0123456789abcdef0123456789abcdef";

// The peer's figure named `name` in the figures file, or 0.
double Figure(const std::map<std::string, double>& figures, const std::string& name) {
  const auto it = figures.find(name);
  return it == figures.end() ? 0 : it->second;
}

void Throughput(const Dll& product, const Dll& table, const Dll& baseline, const Dll& uncapped,
                const std::map<std::string, double>& openssl, double tsc) {
  // 1 MiB less a few bytes: a whole number of blocks of every size.
  std::vector<unsigned char> big((1 << 20) / 96 * 96, 0x5A);
  unsigned char iv[32] = {};
  const unsigned n = unsigned(big.size());
  for (int nb : {4, 6, 8}) {
    for (int nk : {4, 6, 8}) {
      for (bool encrypting : {true, false}) {
        if (!zel_bench::Wanted(std::string(encrypting ? "encrypt" : "decrypt") + " " +
                               std::to_string(nb) + "/" + std::to_string(nk) + " 1 MiB"))
          continue;
        auto run = [&](const Dll& d) {
          const Call c = encrypting ? d.enc : d.dec;
          return zel_bench::Runs(
              [&big, c, nb, nk, &iv, n] { c(big.data(), nb, nk, iv, g_key, n); });
        };
        std::vector<zel_bench::Batch> contenders{run(product), run(table)};
        if (baseline) contenders.push_back(run(baseline));
        if (uncapped) contenders.push_back(run(uncapped));
        const auto s = zel_bench::Contest(contenders);
        const std::size_t uncapped_at = baseline ? 3 : 2;
        const double mbs = double(n) / s.Seconds(0) / 1e6;
        const std::string direction = encrypting ? "enc_" : "dec_";
        const double aesni =
            nb == 4 ? Figure(openssl, "openssl_" + direction + std::to_string(nk)) : 0;
        const double ssse3 =
            nb == 4 ? Figure(openssl, "openssl_ssse3_" + direction + std::to_string(nk)) : 0;
        const double mcrypt =
            nb == 8 ? Figure(openssl, "mcrypt_" + direction + "8_" + std::to_string(nk)) : 0;
        zel_bench::Row row("throughput");
        row.Text("call", encrypting ? "encrypt" : "decrypt")
            .Text("Nb", std::to_string(nb))
            .Text("Nk", std::to_string(nk))
            .Text("bytes", std::to_string(n))
            .Number("ZelLib.dll MB/s", mbs, 0)
            .Number("cycles/B", s.Seconds(0) * tsc / double(n), 2)
            .Number("table path MB/s", double(n) / s.Seconds(1) / 1e6, 0)
            .Number("DLL / table path", s.Ratio(0, 1), 2);
        if (baseline)
          row.Number("baseline MB/s", double(n) / s.Seconds(2) / 1e6, 0)
              .Number("DLL / baseline", s.Ratio(0, 2), 2)
              .Number("the same, all rounds", s.RatioOfAllRounds(0, 2), 2);
        if (uncapped)
          row.Number("uncapped DLL MB/s", double(n) / s.Seconds(uncapped_at) / 1e6, 0)
              .Number("capped / uncapped (time)", s.Ratio(uncapped_at, 0), 2);
        if (aesni > 0)
          row.Number("OpenSSL AES-NI MB/s", aesni, 0).Number("DLL / OpenSSL", mbs / aesni, 2);
        if (ssse3 > 0)
          row.Number("OpenSSL SSSE3 MB/s", ssse3, 0).Number("DLL / OpenSSL SSSE3", mbs / ssse3, 2);
        if (mcrypt > 0)
          row.Number("libmcrypt MB/s", mcrypt, 0).Number("DLL / libmcrypt", mbs / mcrypt, 2);
        row.Rounds(s).Print();
      }
    }
  }
}

// Small calls: 16 bytes of AES-256 in three layouts, then 64 B and 1 KiB in
// one heap block, AES-128 and AES-256. The time ratio is the new DLL's time
// over the baseline's.
void SmallCalls(const Dll& product, const Dll& table, const Dll& baseline) {
  struct Layout {
    const char* name;
    unsigned char* data;
    unsigned char* iv;
  };
  unsigned char stack_data[1024], stack_iv[16];
  unsigned char* one_block = static_cast<unsigned char*>(std::malloc(1024 + 16));
  unsigned char* data_block = static_cast<unsigned char*>(std::malloc(1024));
  unsigned char* iv_block = static_cast<unsigned char*>(std::malloc(16));
  const Layout one{"data and vector in one heap block", one_block, one_block + 1024 - 16};
  const Layout two{"data and vector in separate heap blocks", data_block, iv_block};
  const Layout stack{"data and vector on the caller's stack", stack_data, stack_iv};
  struct Case {
    int nk;
    unsigned size;
    Layout layout;
  };
  std::vector<Case> cases{{8, 16, one}, {8, 16, two}, {8, 16, stack}};
  for (int nk : {4, 8})
    for (unsigned size : {64u, 1024u}) cases.push_back({nk, size, one});
  for (const Case& c : cases) {
    // One heap block: the data right before the vector.
    unsigned char* data =
        c.layout.data == one_block ? one_block + 1024 - 16 - c.size : c.layout.data;
    unsigned char* iv = c.layout.iv;
    for (unsigned i = 0; i < c.size; ++i) data[i] = std::uint8_t(i);
    for (bool encrypting : {true, false}) {
      if (!zel_bench::Wanted(std::string(encrypting ? "encrypt" : "decrypt") + " AES-" +
                             std::to_string(32 * c.nk) + " " + std::to_string(c.size) + " B " +
                             c.layout.name))
        continue;
      auto run = [&](const Dll& d) {
        const Call f = encrypting ? d.enc : d.dec;
        const int nk = c.nk;
        const unsigned size = c.size;
        return zel_bench::Runs([f, data, iv, nk, size] { f(data, 4, nk, iv, g_key, size); });
      };
      std::vector<zel_bench::Batch> contenders{run(product), run(table)};
      if (baseline) contenders.push_back(run(baseline));
      const auto s = zel_bench::Contest(contenders);
      zel_bench::Row row("small");
      row.Text("call", std::string(encrypting ? "encrypt" : "decrypt") + " AES-" +
                           std::to_string(32 * c.nk))
          .Text("bytes", std::to_string(c.size))
          .Text("layout", c.layout.name)
          .Number("ZelLib.dll us/call", s.Seconds(0) * 1e6, 2);
      if (baseline)
        row.Number("baseline us/call", s.Seconds(2) * 1e6, 2)
            .Number("DLL / baseline (time)", s.Ratio(2, 0), 2)
            .Number("the same, all rounds", s.RatioOfAllRounds(2, 0), 2);
      row.Number("table path us/call", s.Seconds(1) * 1e6, 2).Rounds(s).Print();
    }
  }
  std::free(one_block);
  std::free(data_block);
  std::free(iv_block);
}

// What each piece of a call's own work costs under this system, timed
// alone: the pieces the per-call breakdown is made of.
void Pieces() {
  using Memset = void* (*)(void*, int, std::size_t);
  const Memset crt_memset = reinterpret_cast<Memset>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "memset")));
  static unsigned char area[32 * 1024];
  unsigned char random[32];
  MEMORY_BASIC_INFORMATION info;
  SRWLOCK lock = SRWLOCK_INIT;
  auto stos = [](std::size_t bytes) {
    return [bytes] {
      void* p = area;
      std::size_t words = bytes / 4;
      __asm__ __volatile__("rep stosl" : "+D"(p), "+c"(words) : "a"(0) : "memory");
    };
  };
  struct Piece {
    const char* name;
    zel_bench::Batch run;
  };
  const Piece pieces[] = {
      {"VirtualQuery of a heap address",
       zel_bench::Runs([&] { VirtualQuery(area, &info, sizeof info); })},
      {"SystemFunction036, 4 bytes", zel_bench::Runs([&] { SystemFunction036(random, 4); })},
      {"SystemFunction036, 16 bytes", zel_bench::Runs([&] { SystemFunction036(random, 16); })},
      {"SystemFunction036, 32 bytes", zel_bench::Runs([&] { SystemFunction036(random, 32); })},
      {"msvcrt memset, 16 KiB", zel_bench::Runs([&] { crt_memset(area, 0, 16 * 1024); })},
      {"msvcrt memset, 28 KiB", zel_bench::Runs([&] { crt_memset(area, 0, 28 * 1024); })},
      {"rep stosd, 7 KiB", zel_bench::Runs(stos(7 * 1024))},
      {"rep stosd, 12.5 KiB", zel_bench::Runs(stos(12 * 1024 + 512))},
      {"SRW lock taken and released", zel_bench::Runs([&] {
         AcquireSRWLockExclusive(&lock);
         ReleaseSRWLockExclusive(&lock);
       })},
      {"GetLastError + SetLastError", zel_bench::Runs([] { SetLastError(GetLastError() + 1); })},
  };
  for (const Piece& p : pieces) {
    if (!zel_bench::Wanted(p.name)) continue;
    const auto s = zel_bench::Contest({p.run});
    zel_bench::Row("pieces")
        .Text("piece", p.name)
        .Number("ns", s.Seconds(0) * 1e9, 0)
        .Rounds(s)
        .Print();
  }
}

}  // namespace

int main(int argc, char** argv) {
  HMODULE product_module = LoadLibraryA("ZelLib.dll");
  HMODULE test = LoadLibraryA("ZelLibTest.dll");
  if (product_module == nullptr || test == nullptr) return 1;
  HMODULE baseline_module = LoadLibraryA("ZelLibBaseline.dll");
  // The uncapped copy reads the environment at its attach, as every load of
  // the module does: without the variable, it takes the widest tier.
  HMODULE uncapped_module = nullptr;
  if (GetEnvironmentVariableW(L"ZELLIB_MAX_TIER", nullptr, 0) != 0) {
    wchar_t cap[32] = {};
    GetEnvironmentVariableW(L"ZELLIB_MAX_TIER", cap, 32);
    SetEnvironmentVariableW(L"ZELLIB_MAX_TIER", nullptr);
    uncapped_module = LoadLibraryA("ZelLibUncapped.dll");
    SetEnvironmentVariableW(L"ZELLIB_MAX_TIER", cap);
    if (uncapped_module == nullptr) {
      std::printf("ZELLIB_MAX_TIER is set, but ZelLibUncapped.dll did not load\n");
      return 1;
    }
  }
  const Dll product = Calls(product_module), table = Calls(test);
  const Dll baseline = Calls(baseline_module), uncapped = Calls(uncapped_module);
  auto select = Resolve<decltype(&zelTestSelectCipherPath)>(test, "zelTestSelectCipherPath");
  select(0);
  const auto openssl = ReadFigures(argc > 1 ? argv[1] : nullptr);
  const double tsc = zel_bench::TscHz();
  zel_bench::WarmUp();
  unsigned char iv[32] = {};
  {
    unsigned char block[64] = {};
    for (const Dll* d : {&product, &table, &baseline, &uncapped})
      if (*d && (!d->enc(block, 4, 4, iv, g_key, 64) || !d->dec(block, 4, 4, iv, g_key, 64))) {
        std::printf("call refused: 0x%08lx\n", GetLastError());
        return 1;
      }
  }
  Throughput(product, table, baseline, uncapped, openssl, tsc);
  SmallCalls(product, table, baseline);
  Pieces();
  FreeLibrary(product_module);
  if (baseline_module != nullptr) FreeLibrary(baseline_module);
  if (uncapped_module != nullptr) FreeLibrary(uncapped_module);

  // Allocations per call once the engine exists, counted by the test build.
  std::vector<unsigned char> buffer(4096, 0x5A);
  auto count = Resolve<decltype(&zelTestAllocationCount)>(test, "zelTestAllocationCount");
  table.enc(buffer.data(), 4, 4, iv, g_key, 64);  // creates the engine
  const long before = count();
  for (int i = 0; i < 5000; ++i) {
    table.enc(buffer.data(), 4 + 2 * (i % 3), 4 + 2 * (i / 3 % 3), iv, g_key, 4032);
    table.dec(buffer.data(), 4 + 2 * (i % 3), 4 + 2 * (i / 3 % 3), iv, g_key, 4032);
  }
  const long allocations = count() - before;
  FreeLibrary(test);
  std::printf("allocations by 10000 calls once the engine exists: %ld\n", allocations);
  std::printf("TSC %.3f GHz\n", tsc / 1e9);
  return allocations == 0 ? 0 : 1;
}
