// Every tier through the test build of ZelLib.dll under Wine, as a host
// calls it: the table path and each tier the processor and system have,
// selected call by call (zelTestSelectCipherPath) so that they alternate in
// one process, each comparison gated by the canary (timing.h). For each of
// the nine block/key sizes and both directions, 1 MiB per call: the table
// path's MB/s and each tier's time over the table path's (below 1: faster).
// Then 16- and 64-byte AES calls: microseconds per call on each tier. The
// rows are for bench/aggregate.py; tools/bench runs several processes of
// each architecture.
//
//   dll_tier_bench

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "testbuild/test_hooks.h"

namespace {

using Call = int(__stdcall*)(unsigned char*, int, int, unsigned char*, char*, unsigned int);
using Select = int(__stdcall*)(int);
using Name = const char*(__stdcall*)();

template <class Fn>
Fn Resolve(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

struct TestDll {
  Call enc = nullptr, dec = nullptr;
  Select select = nullptr;
  Name name = nullptr;
};

struct Tier {
  int path;  // zelTestSelectCipherPath's number
  std::string name;
};

// The table path first, then every tier the test build can select here, by
// the numbers zelTestSelectCipherPath takes (1 up to the first it refuses
// past the last).
std::vector<Tier> TiersHere(const TestDll& dll) {
  std::vector<Tier> tiers;
  for (int path = 0; path < 16; ++path) {
    if (dll.select(path) != 1) continue;
    unsigned char data[16] = {}, iv[16];
    char key[17] = "sixteen byte key";
    dll.enc(data, 4, 4, iv, key, 16);
    tiers.push_back({path, dll.name()});
  }
  return tiers;
}

char g_key[33] = "a key of thirty-two characters..";

zel_bench::Batch Runs(const TestDll& dll, const Tier& tier, bool encrypt, int nb, int nk,
                      std::vector<unsigned char>& data, unsigned char* iv) {
  const Call c = encrypt ? dll.enc : dll.dec;
  const Select select = dll.select;
  const int path = tier.path;
  return zel_bench::Runs([c, select, path, nb, nk, &data, iv] {
    select(path);
    if (!c(data.data(), nb, nk, iv, g_key, unsigned(data.size()))) std::exit(3);
  });
}

void Throughput(const TestDll& dll, const std::vector<Tier>& tiers) {
  const unsigned kBig = (1u << 20) / 96 * 96;
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (bool encrypt : {true, false}) {
        const std::string what = "Nb" + std::to_string(nb) + " Nk" + std::to_string(nk) +
                                 (encrypt ? " enc" : " dec");
        if (!zel_bench::Wanted(what)) continue;
        std::vector<unsigned char> data(kBig, 0x5A);
        unsigned char iv[32] = {1};
        std::vector<zel_bench::Batch> contenders;
        for (const Tier& t : tiers) contenders.push_back(Runs(dll, t, encrypt, nb, nk, data, iv));
        const auto s = zel_bench::Contest(contenders);
        zel_bench::Row row("dll_tiers");
        row.Text("case", what)
            .Text("bytes", std::to_string(kBig))
            .Number("table path MB/s", double(kBig) / s.Seconds(0) / 1e6, 0);
        for (std::size_t i = 1; i < tiers.size(); ++i)
          row.Number(tiers[i].name + " / table (time)", s.Ratio(0, i), 2);
        row.Rounds(s).Print();
      }
}

void SmallCalls(const TestDll& dll, const std::vector<Tier>& tiers) {
  for (int nk : {4, 8})
    for (unsigned bytes : {16u, 64u})
      for (bool encrypt : {true, false}) {
        const std::string what = std::string("AES-") + std::to_string(32 * nk) +
                                 (encrypt ? " encrypt " : " decrypt ") + std::to_string(bytes) +
                                 " B";
        if (!zel_bench::Wanted(what)) continue;
        std::vector<unsigned char> data(bytes, 0x5A);
        unsigned char iv[16] = {1};
        std::vector<zel_bench::Batch> contenders;
        for (const Tier& t : tiers) contenders.push_back(Runs(dll, t, encrypt, 4, nk, data, iv));
        const auto s = zel_bench::Contest(contenders);
        zel_bench::Row row("dll_tier_calls");
        row.Text("call", what);
        for (std::size_t i = 0; i < tiers.size(); ++i)
          row.Number(tiers[i].name + " us/call", s.Seconds(i) * 1e6, 2);
        row.Rounds(s).Print();
      }
}

}  // namespace

int main() {
  HMODULE test = LoadLibraryA("ZelLibTest.dll");
  if (test == nullptr) return 1;
  TestDll dll;
  dll.enc = Resolve<Call>(test, "encrypt");
  dll.dec = Resolve<Call>(test, "decrypt");
  dll.select = Resolve<Select>(test, "zelTestSelectCipherPath");
  dll.name = Resolve<Name>(test, "zelTestCipherPathName");
  if (dll.enc == nullptr || dll.dec == nullptr || dll.select == nullptr || dll.name == nullptr)
    return 1;
  const std::vector<Tier> tiers = TiersHere(dll);
  if (tiers.empty() || tiers[0].name != "table") return 1;
  zel_bench::WarmUp();
  Throughput(dll, tiers);
  SmallCalls(dll, tiers);
  return 0;
}
