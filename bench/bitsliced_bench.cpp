// The bitsliced tier against the table engine, 1 MiB CBC in place, for the
// nine sizes and both directions; natively and, built with mingw, as a
// 32-bit or 64-bit Windows program under Wine. Each contender makes its
// schedules and runs the buffer, as one call of the DLL would. The
// contenders alternate in rounds gated by the canary (bench/timing.h,
// Contest); one ROW per case for bench/aggregate.py, table "bitsliced":
// ticks per byte of each, and the tier's time over the table engine's.
//
//   bitsliced_bench [throughput]   1 MiB, the nine sizes, both directions
//   bitsliced_bench leak SAMPLES   timing-leak check, beside the table engine

#include <x86intrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "bench/timing.h"
#include "cipher/bitsliced.h"
#include "cipher/cipher_path.h"
#include "cipher/engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + seed);
  return b;
}

// The time-stamp counter, fenced as TscStart is: written with the fence
// instruction itself, which the 32-bit build (no SSE2 flag) may use.
std::uint64_t Ticks() {
  __asm__ volatile("lfence" ::: "memory");
  const std::uint64_t t = __rdtsc();
  __asm__ volatile("lfence" ::: "memory");
  return t;
}

// A whole number of blocks of every size.
constexpr std::size_t kBytes = (std::size_t(1) << 20) / 96 * 96;

void Throughput() {
  const double tsc_hz = zel_bench::TscHz();
  zel_bench::WarmUp();
  const Bytes key = Filled(32, 1), iv = Filled(32, 2);
  Bytes data = Filled(kBytes, 3);
  const std::uint32_t n = std::uint32_t(kBytes);
  CAES engine;
  std::uint32_t enc_key[120], dec_key[120];
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (bool encrypt : {true, false}) {
        const std::string name = "Nb " + std::to_string(nb) + " Nk " + std::to_string(nk) + " " +
                                 (encrypt ? "encrypt" : "decrypt");
        if (!zel_bench::Wanted(name)) continue;
        const int nr = (nb > nk ? nb : nk) + 6;
        auto table = [&] {
          engine.MakeKey(nb, nk, key.data());
          encrypt ? engine.EncryptCBC(iv.data(), data.data(), n)
                  : engine.DecryptCBC(iv.data(), data.data(), n);
        };
        auto tier = [&] {
          zel::bitsliced::MakeSchedules(nb, nk, nr, key.data(), enc_key, dec_key);
          (encrypt ? zel::bitsliced::EncryptCbc : zel::bitsliced::DecryptCbc)(
              nb, nr, enc_key, dec_key, iv.data(), data.data(), n);
        };
        const zel_bench::Standing s =
            zel_bench::Contest({zel_bench::Runs(table), zel_bench::Runs(tier)});
        const double per_byte = tsc_hz / double(kBytes);
        zel_bench::Row("bitsliced")
            .Text("case", name)
            .Number("table ticks/B", s.Seconds(0) * per_byte, 2)
            .Number("bitsliced ticks/B", s.Seconds(1) * per_byte, 2)
            .Number("bitsliced / table", s.Ratio(0, 1), 2)
            .Rounds(s)
            .Print();
      }
}

// The timing-leak check of bench/timing.h (fixed against random key and
// data, the key schedule and a 64-byte buffer per call) on the tier, with
// the table engine beside it: it must show the leak, or the check could
// not fail.
void Leak(long samples) {
  std::printf(
      "| form | case | samples | max abs t over crops | t (all samples) | verdict (abs t < 4.5) "
      "|\n|---|---|---|---|---|---|\n");
  const Bytes iv = Filled(32, 2);
  CAES engine;
  std::uint32_t enc_key[120], dec_key[120];
  for (const auto& [nb, nk, encrypt] :
       {std::tuple{4, 4, false}, std::tuple{4, 4, true}, std::tuple{6, 6, false},
        std::tuple{8, 8, false}, std::tuple{8, 8, true}})
    for (bool tier : {true, false}) {
      const int nr = (nb > nk ? nb : nk) + 6;
      const std::size_t block = 4 * std::size_t(nb), length = 64 / block * block;
      const zel_bench::LeakT t = zel_bench::TimingLeakT(
          samples, Filled(32, 9), Filled(length, 5),
          [&](const std::uint8_t* key, std::uint8_t* data) {
            const std::uint32_t n = std::uint32_t(length);
            const std::uint64_t t0 = Ticks();
            if (tier) {
              zel::bitsliced::MakeSchedules(nb, nk, nr, key, enc_key, dec_key);
              (encrypt ? zel::bitsliced::EncryptCbc : zel::bitsliced::DecryptCbc)(
                  nb, nr, enc_key, dec_key, iv.data(), data, n);
            } else {
              engine.MakeKey(nb, nk, key);
              encrypt ? engine.EncryptCBC(iv.data(), data, n) : engine.DecryptCBC(iv.data(), data, n);
            }
            return Ticks() - t0;
          });
      std::printf("| %s | Nb %d Nk %d %s, %zu bytes | %ld | %.2f | %.2f | %s |\n",
                  tier ? "bitsliced" : "table engine", nb, nk, encrypt ? "encrypt" : "decrypt",
                  length, samples, t.worst, t.all, t.worst < 4.5 ? "no leak found" : "LEAK");
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zel::SelectCipherPath(zel::CipherPath::kTable)) return 1;
  const std::string mode = argc > 1 ? argv[1] : "throughput";
  const long samples = argc > 2 ? std::atol(argv[2]) : 0;
  if (mode == "throughput") {
    Throughput();
  } else if (mode == "leak" && samples > 0) {
    Leak(samples);
  } else {
    std::fprintf(stderr, "usage: bitsliced_bench [throughput], or leak SAMPLES\n");
    return 2;
  }
  return 0;
}
