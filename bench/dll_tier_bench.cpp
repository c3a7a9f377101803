// The hardware path's tiers through the test build of ZelLib.dll under
// Wine, as a host calls it: for each of the nine block/key sizes and both
// directions, 1 MiB per call, the XMM form (the hardware path as it was
// before the VAES tiers) and the ymm and zmm tiers, selected call by call
// so that the forms alternate in one process; then 16- and 64-byte calls.
// TSC ticks per byte (per call for the small ones): the median of the
// calls, and the lowest and highest. A tier the processor or system lacks
// is left out (its column shows "-").
//
//   dll_tier_bench ROUNDS

#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "testbuild/test_hooks.h"

namespace {

using Call = int(__stdcall*)(unsigned char*, int, int, unsigned char*, char*, unsigned int);
using Select = int(__stdcall*)(int);

template <class Fn>
Fn Resolve(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

std::uint64_t Ticks() {
  __asm__ volatile("lfence" ::: "memory");
  const std::uint64_t t = __rdtsc();
  __asm__ volatile("lfence" ::: "memory");
  return t;
}

struct Figure {
  double median = 0, low = 0, high = 0;
  bool present = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  HMODULE test = LoadLibraryA("ZelLibTest.dll");
  if (test == nullptr) return 1;
  const Call enc = Resolve<Call>(test, "encrypt"), dec = Resolve<Call>(test, "decrypt");
  const Select select = Resolve<Select>(test, "zelTestSelectCipherPath");
  std::vector<int> tiers;
  for (int t = 1; t <= 3; ++t)
    if (select(t) == 1) tiers.push_back(t);

  auto measure = [&](int nb, int nk, bool encrypt, unsigned bytes, double per) {
    std::vector<unsigned char> data(bytes, 0x5A), iv(32, 1);
    char key[33] = "a key of thirty-two characters..";
    std::vector<std::vector<double>> t(tiers.size());
    for (int r = -1; r < rounds; ++r)
      for (std::size_t i = 0; i < tiers.size(); ++i) {
        select(tiers[i]);
        const std::uint64_t t0 = Ticks();
        const int ok = (encrypt ? enc : dec)(data.data(), nb, nk, iv.data(), key, bytes);
        const std::uint64_t t1 = Ticks();
        if (!ok) std::exit(3);
        if (r >= 0) t[i].push_back(double(t1 - t0) / per);
      }
    Figure out[3];
    for (std::size_t i = 0; i < tiers.size(); ++i) {
      std::sort(t[i].begin(), t[i].end());
      out[tiers[i] - 1] = {t[i][t[i].size() / 2], t[i].front(), t[i].back(), true};
    }
    return std::vector<Figure>(out, out + 3);
  };
  auto cell = [](const Figure& f, int digits) {
    if (!f.present) return std::printf(" - |");
    return std::printf(" %.*f (%.*f-%.*f) |", digits, f.median, digits, f.low, digits, f.high);
  };
  auto ratio = [](const Figure& a, const Figure& b) {
    if (!a.present || !b.present) return std::printf(" - |");
    return std::printf(" %.2f |", a.median / b.median);
  };

  std::printf(
      "| 1 MiB per call, ticks/B | xmm | ymm | zmm | ymm / xmm | zmm / xmm |\n"
      "|---|---|---|---|---|---|\n");
  const unsigned kBig = (1u << 20) / 96 * 96;
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (bool encrypt : {true, false}) {
        const auto f = measure(nb, nk, encrypt, kBig, double(kBig));
        std::printf("| Nb %d Nk %d %s |", nb, nk, encrypt ? "encrypt" : "decrypt");
        for (const Figure& x : f) cell(x, 3);
        ratio(f[0], f[1]);
        ratio(f[0], f[2]);
        std::printf("\n");
      }
  std::printf(
      "\n| one call, ticks per call | xmm | ymm | zmm |\n"
      "|---|---|---|---|\n");
  for (int nk : {4, 8})
    for (unsigned bytes : {16u, 64u})
      for (bool encrypt : {true, false}) {
        const auto f = measure(4, nk, encrypt, bytes, 1.0);
        std::printf("| AES-%d %s %u B |", 32 * nk, encrypt ? "encrypt" : "decrypt", bytes);
        for (const Figure& x : f) cell(x, 0);
        std::printf("\n");
      }
  return 0;
}
