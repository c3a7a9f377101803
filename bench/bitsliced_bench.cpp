// The bitsliced tier against the table engine, 1 MiB CBC in place, for the
// nine sizes and both directions; natively and, built with mingw, as a
// 32-bit or 64-bit Windows program under Wine. Each contender makes its
// schedules and runs the buffer, as one call of the DLL would. The
// contenders alternate in rounds gated by the canary (bench/timing.h,
// Contest); one ROW per case for bench/aggregate.py, table "bitsliced":
// ticks per byte of each, and the tier's time over the table engine's.
//
//   bitsliced_bench [throughput]   1 MiB, the nine sizes, both directions
//
// The timing-leak check of every tier is bench/leak_check.cpp's.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  if (!zel::SelectCipherPath(zel::CipherPath::kTable)) return 1;
  const std::string mode = argc > 1 ? argv[1] : "throughput";
  if (mode == "throughput") {
    Throughput();
  } else {
    std::fprintf(stderr, "usage: bitsliced_bench [throughput]\n");
    return 2;
  }
  return 0;
}
