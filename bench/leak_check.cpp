// The timing-leak check of every tier, in the manner of dudect: Welch's t
// between calls with fixed inputs and calls with fresh random ones, drawn
// in random order. One call is what a library call does to the engine: the
// key schedule and four blocks encrypted, then the schedule again and the
// four blocks decrypted. A row per tier, block and key size (4/4, 8/8),
// varied input (the key, the data) and cache state: as it is, or with the
// engine object (the table path's tables with it) flushed from the caches
// before each call. |t| below 4.5 at 10^6 samples is no leak found; the
// table path, run beside the tiers, shows what a leak looks like, so that
// the check can fail. Built natively and for both Windows architectures
// (tools/bench runs the 32-bit one under Wine).
//
//   leak_check SAMPLES [TIER...]   (every tier this processor has, and the
//                                   table path, when none is named)

#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "cipher/cipher_path.h"
#include "cipher/engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + seed);
  return b;
}

// Every cache line of the object, out of every level of the caches.
void Evict(const void* object, std::size_t size) {
  const char* p = static_cast<const char*>(object);
  for (std::size_t at = 0; at < size; at += 64) _mm_clflush(p + at);
  _mm_clflush(p + size - 1);
  _mm_mfence();
}

void CheckTier(zel::CipherPath path, long samples) {
  if (!zel::SelectCipherPath(path)) {
    std::printf("| %s | not on this processor or system | | | | | | |\n",
                zel::CipherPathName(path));
    return;
  }
  const Bytes iv = Filled(32, 2);
  for (const auto& [nb, nk] : {std::pair{4, 4}, std::pair{8, 8}}) {
    const std::size_t length = 4 * 4 * std::size_t(nb);  // four blocks
    for (zel_bench::LeakInput input : {zel_bench::LeakInput::kKey, zel_bench::LeakInput::kData}) {
      for (bool evicted : {false, true}) {
        CAES engine;
        auto call = [&](const std::uint8_t* key, std::uint8_t* data) {
          const std::uint64_t t0 = zel_bench::TscStart();
          engine.MakeKey(nb, nk, key);
          engine.EncryptCBC(iv.data(), data, std::uint32_t(length));
          engine.MakeKey(nb, nk, key);
          engine.DecryptCBC(iv.data(), data, std::uint32_t(length));
          return zel_bench::TscStop() - t0;
        };
        auto before = [&] {
          if (evicted) Evict(&engine, sizeof engine);
        };
        const zel_bench::LeakT t = zel_bench::TimingLeakT(samples, input, Filled(4 * nk, 9),
                                                          Filled(length, 5), call, before);
        std::printf("| %s | Nb %d Nk %d | %s | %s | %ld | %.2f | %.2f | %s |\n",
                    zel::CipherPathName(path), nb, nk,
                    input == zel_bench::LeakInput::kKey ? "key" : "data",
                    evicted ? "engine evicted" : "as it is", samples, t.worst, t.all,
                    t.worst < 4.5 ? "no leak found" : "LEAK");
        std::fflush(stdout);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long samples = argc > 1 ? std::atol(argv[1]) : 0;
  if (samples < 2) {
    std::fprintf(stderr, "usage: leak_check SAMPLES [TIER...]\n");
    return 2;
  }
  std::vector<zel::CipherPath> paths;
  for (int i = 2; i < argc; ++i) {
    bool known = false;
    for (zel::CipherPath p : zel::kCipherPaths)
      if (std::strcmp(argv[i], zel::CipherPathName(p)) == 0) {
        paths.push_back(p);
        known = true;
      }
    if (!known) {
      std::fprintf(stderr, "no tier named %s\n", argv[i]);
      return 2;
    }
  }
  if (paths.empty()) paths.assign(std::begin(zel::kCipherPaths), std::end(zel::kCipherPaths));
  std::printf(
      "| tier | size | random input | caches | samples | max abs t over crops | t (all "
      "samples) | verdict (abs t < 4.5) |\n|---|---|---|---|---|---|---|---|\n");
  for (zel::CipherPath path : paths) CheckTier(path, samples);
  return 0;
}
