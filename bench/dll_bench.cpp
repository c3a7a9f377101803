// ZelLib.dll under Wine, as a host calls it, on both engine paths: the
// product DLL (which takes the hardware path on a processor with AES
// instructions) against the test build on the table path, in alternating
// batches. MB/s of encrypt and decrypt for all nine block/key sizes on
// 1 MiB buffers, and the cost of small calls, where the per-call work (key
// schedules, probes, random vector, stack burn) dominates. With a file of
// OpenSSL's native AES-NI figures (native_bench figures) it gives the ratio
// of the DLL to OpenSSL (separate processes, so a slow spell of a shared
// machine shows in it). Then it counts, through the test build, the
// allocations of 10,000 calls once the engine exists.
//
//   dll_bench [OPENSSL_FIGURES_FILE]

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "api/ZelLib.h"
#include "bench/timing.h"
#include "testbuild/test_hooks.h"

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
  Call enc, dec;
};

}  // namespace

int main(int argc, char** argv) {
  HMODULE product = LoadLibraryA("ZelLib.dll");
  HMODULE test = LoadLibraryA("ZelLibTest.dll");
  if (product == nullptr || test == nullptr) return 1;
  const Dll hw{Resolve<Call>(product, "encrypt"), Resolve<Call>(product, "decrypt")};
  const Dll table{Resolve<Call>(test, "encrypt"), Resolve<Call>(test, "decrypt")};
  auto select = Resolve<decltype(&zelTestSelectCipherPath)>(test, "zelTestSelectCipherPath");
  select(0);
  const auto openssl = ReadFigures(argc > 1 ? argv[1] : nullptr);
  const double tsc = zel_bench::TscHz();
  char key[33] = "0123456789abcdef0123456789abcdef";
  unsigned char iv[32] = {};

  std::printf(
      "| call | Nb | Nk | bytes | ZelLib.dll MB/s | cycles/B | table path MB/s | cycles/B | "
      "DLL / table path | OpenSSL AES-NI MB/s | DLL / OpenSSL |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  // 1 MiB less a few bytes: a whole number of blocks of every size.
  std::vector<unsigned char> big((1 << 20) / 96 * 96, 0x5A);
  const unsigned n = unsigned(big.size());
  for (int nb : {4, 6, 8}) {
    for (int nk : {4, 6, 8}) {
      for (bool encrypting : {true, false}) {
        const Call a = encrypting ? hw.enc : hw.dec, b = encrypting ? table.enc : table.dec;
        if (!a(big.data(), nb, nk, iv, key, n) || !b(big.data(), nb, nk, iv, key, n)) {
          std::printf("call refused: 0x%08lx\n", GetLastError());
          return 1;
        }
        const auto c = zel_bench::CompareMedians([&] { a(big.data(), nb, nk, iv, key, n); },
                                                 [&] { b(big.data(), nb, nk, iv, key, n); });
        const double mbs = double(n) / c.a_seconds / 1e6;
        const auto it = openssl.find(std::string("openssl_") + (encrypting ? "enc_" : "dec_") +
                                     std::to_string(nk));
        const bool aes = nb == 4 && it != openssl.end();
        std::printf("| %s | %d | %d | %u | %.0f | %.2f | %.0f | %.2f | %.2f | %s | %s |\n",
                    encrypting ? "encrypt" : "decrypt", nb, nk, n, mbs,
                    c.a_seconds * tsc / double(n), double(n) / c.b_seconds / 1e6,
                    c.b_seconds * tsc / double(n), c.ratio,
                    aes ? std::to_string(int(it->second)).c_str() : "-",
                    aes ? std::to_string(mbs / it->second).substr(0, 4).c_str() : "-");
      }
    }
  }

  std::printf(
      "\n| call | bytes | ZelLib.dll us/call | table path us/call | DLL / table path "
      "|\n|---|---|---|---|---|\n");
  for (int nk : {4, 8}) {
    for (unsigned size : {16u, 64u, 1024u}) {
      std::vector<unsigned char> small(size, 1);
      for (bool encrypting : {true, false}) {
        const Call a = encrypting ? hw.enc : hw.dec, b = encrypting ? table.enc : table.dec;
        const auto c = zel_bench::CompareMedians([&] { a(small.data(), 4, nk, iv, key, size); },
                                                 [&] { b(small.data(), 4, nk, iv, key, size); });
        std::printf("| %s AES-%d | %u | %.2f | %.2f | %.2f |\n", encrypting ? "encrypt" : "decrypt",
                    32 * nk, size, c.a_seconds * 1e6, c.b_seconds * 1e6, c.ratio);
      }
    }
  }
  FreeLibrary(product);

  // Allocations per call once the engine exists, counted by the test build.
  auto count = Resolve<decltype(&zelTestAllocationCount)>(test, "zelTestAllocationCount");
  table.enc(big.data(), 4, 4, iv, key, 64);  // creates the engine
  const long before = count();
  for (int i = 0; i < 5000; ++i) {
    table.enc(big.data(), 4 + 2 * (i % 3), 4 + 2 * (i / 3 % 3), iv, key, 4096);
    table.dec(big.data(), 4 + 2 * (i % 3), 4 + 2 * (i / 3 % 3), iv, key, 4096);
  }
  const long allocations = count() - before;
  FreeLibrary(test);
  std::printf("\nallocations by 10000 calls once the engine exists: %ld\n", allocations);
  std::printf("TSC %.3f GHz\n", tsc / 1e9);
  return allocations == 0 ? 0 : 1;
}
