// ZelLib.dll under Wine, as a host calls it: MB/s of encrypt and decrypt for
// all nine block/key sizes on 1 MiB buffers, and calls per second for small
// buffers, where the per-call work (key schedules, probes, random vector)
// dominates. With a file of the native engine's figures (from native_bench
// engine9) it also prints the ratio of the DLL to the native 64-bit engine
// (separate processes, so a slow spell of a shared machine shows in it), and
// it compares the DLL, in alternating batches, with the same engine compiled
// into this 32-bit program, which shows what the call itself costs. Then it
// counts, through the test build, the allocations of 10,000 calls once the
// engine exists.
//
//   dll_bench [NATIVE_FIGURES_FILE]

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "api/ZelLib.h"
#include "api/test_hooks.h"
#include "bench/timing.h"
#include "cipher/engine.h"

namespace {

using Call = int(__stdcall*)(unsigned char*, int, int, unsigned char*, char*, unsigned int);

std::map<std::string, double> ReadNativeFigures(const char* path) {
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

}  // namespace

int main(int argc, char** argv) {
  HMODULE dll = LoadLibraryA("ZelLib.dll");
  if (dll == nullptr) return 1;
  auto enc = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(dll, "encrypt")));
  auto dec = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(dll, "decrypt")));
  const auto native = ReadNativeFigures(argc > 1 ? argv[1] : nullptr);
  const double tsc = zel_bench::TscHz();
  char key[33] = "0123456789abcdef0123456789abcdef";
  unsigned char iv[32] = {};

  std::printf(
      "| call | Nb | Nk | bytes | DLL MB/s | DLL cycles/B | 32-bit engine MB/s | DLL / 32-bit "
      "engine | native 64-bit engine MB/s | DLL / native |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  CAES engine;
  // 1 MiB less a few bytes: a whole number of blocks of every size.
  std::vector<unsigned char> big((1 << 20) / 96 * 96, 0x5A);
  for (int nb : {4, 6, 8}) {
    for (int nk : {4, 6, 8}) {
      for (bool encrypting : {true, false}) {
        if (!(encrypting ? enc : dec)(big.data(), nb, nk, iv, key, unsigned(big.size()))) {
          std::printf("call refused: 0x%08lx\n", GetLastError());
          return 1;
        }
        const auto c = zel_bench::CompareMedians(
            [&] { (encrypting ? enc : dec)(big.data(), nb, nk, iv, key, unsigned(big.size())); },
            [&] {
              engine.MakeKey(nb, nk, reinterpret_cast<const std::uint8_t*>(key));
              if (encrypting)
                engine.EncryptCBC(iv, big.data(), std::uint32_t(big.size()));
              else
                engine.DecryptCBC(iv, big.data(), std::uint32_t(big.size()));
            });
        const double s = c.a_seconds;
        const double mbs = double(big.size()) / s / 1e6;
        const std::string name = std::string(encrypting ? "enc" : "dec") + "_" +
                                 std::to_string(nb) + "_" + std::to_string(nk);
        const auto it = native.find(name);
        std::printf(
            "| %s | %d | %d | %zu | %.1f | %.2f | %.1f | %.2f | %s | %s |\n",
            encrypting ? "encrypt" : "decrypt", nb, nk, big.size(), mbs,
            s * tsc / double(big.size()), double(big.size()) / c.b_seconds / 1e6, c.ratio,
            it == native.end() ? "-" : std::to_string(int(it->second)).c_str(),
            it == native.end() ? "-" : std::to_string(mbs / it->second).substr(0, 4).c_str());
      }
    }
  }

  std::printf("\n| call | bytes | calls/s | microseconds/call |\n|---|---|---|---|\n");
  for (unsigned size : {16u, 64u, 1024u}) {
    std::vector<unsigned char> small(size, 1);
    for (bool encrypting : {true, false}) {
      const double s = zel_bench::MedianSecondsPerRun(
          [&] { (encrypting ? enc : dec)(small.data(), 4, 8, iv, key, size); });
      std::printf("| %s AES-256 | %u | %.0f | %.2f |\n", encrypting ? "encrypt" : "decrypt", size,
                  1.0 / s, s * 1e6);
    }
  }
  FreeLibrary(dll);

  // Allocations per call once the engine exists, counted by the test build.
  HMODULE test = LoadLibraryA("ZelLibTest.dll");
  if (test == nullptr) return 1;
  auto tenc = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(test, "encrypt")));
  auto tdec = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(test, "decrypt")));
  auto count = reinterpret_cast<decltype(&zelTestAllocationCount)>(
      reinterpret_cast<void*>(GetProcAddress(test, "zelTestAllocationCount")));
  tenc(big.data(), 4, 4, iv, key, 64);  // creates the engine
  const long before = count();
  for (int i = 0; i < 5000; ++i) {
    tenc(big.data(), 4 + 2 * (i % 3), 4 + 2 * (i / 3 % 3), iv, key, 4096);
    tdec(big.data(), 4 + 2 * (i % 3), 4 + 2 * (i / 3 % 3), iv, key, 4096);
  }
  const long allocations = count() - before;
  FreeLibrary(test);
  std::printf("\nallocations by 10000 calls once the engine exists: %ld\n", allocations);
  std::printf("TSC %.3f GHz\n", tsc / 1e9);
  return allocations == 0 ? 0 : 1;
}
