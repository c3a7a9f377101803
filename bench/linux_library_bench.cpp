// libzellib.so.1 natively: what one call costs through the library, which
// builds an engine for every call (its tables included), against the same
// work on an engine built once; what building an engine alone costs; and
// how calls on several threads side by side add up. Rows for
// bench/aggregate.py, gated by the canary (timing.h).
//
//   linux_library_bench calls     ticks per call: zellib_decrypt, the same
//                                 MakeKey and CBC pass on an engine kept
//                                 from call to call, and CAES's constructor
//                                 and destructor alone (16 B, 1 KiB, 64 KiB)
//   linux_library_bench threads   1 MiB zellib_decrypt calls on 1, 2, 4 and
//                                 8 threads at once: MB/s of all together

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "api/ZelLib.h"
#include "bench/timing.h"
#include "cipher/engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

double g_tsc_hz = 0;

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + seed);
  return b;
}

const Bytes kIv = Filled(16, 2);

// AES-256 keys, with the zero byte the calls read after them.
Bytes Key() {
  Bytes key = Filled(32, 1);
  for (auto& b : key) b |= 1;
  key.push_back(0);
  return key;
}

void CompareCalls() {
  const Bytes key = Key();
  const char* k = reinterpret_cast<const char*>(key.data());
  for (std::size_t size : {std::size_t(16), std::size_t(1024), std::size_t(65536)}) {
    if (!zel_bench::Wanted("AES-256 decrypt " + std::to_string(size))) continue;
    Bytes data = Filled(size, 3);
    const auto length = std::uint32_t(size);
    CAES kept;
    auto library = [&] { zellib_decrypt(data.data(), 4, 8, kIv.data(), k, length); };
    auto kept_engine = [&] {
      kept.MakeKey(4, 8, key.data());
      kept.DecryptCBC(kIv.data(), data.data(), length);
    };
    auto build_engine = [] {
      CAES engine;
      __asm__ __volatile__("" : : "r"(&engine) : "memory");
    };
    const auto s = zel_bench::Contest(
        {zel_bench::Runs(library), zel_bench::Runs(kept_engine), zel_bench::Runs(build_engine)});
    auto ticks = [&](std::size_t i) { return s.Seconds(i) * g_tsc_hz; };
    zel_bench::Row("library_calls")
        .Text("case", "AES-256 decrypt")
        .Text("bytes", std::to_string(size))
        .Number("zellib_decrypt", ticks(0), 0)
        .Number("engine kept, MakeKey + DecryptCBC", ticks(1), 0)
        .Number("building an engine alone", ticks(2), 0)
        .Number("zellib_decrypt / engine kept", s.Ratio(1, 0), 2)
        .Rounds(s)
        .Print();
  }
}

// `threads` threads, each `runs` calls on its own 1 MiB buffer.
void DecryptOnThreads(int threads, int runs, std::vector<Bytes>* buffers) {
  const Bytes key = Key();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      Bytes& data = (*buffers)[std::size_t(t)];
      for (int i = 0; i < runs; ++i)
        zellib_decrypt(data.data(), 4, 8, kIv.data(), reinterpret_cast<const char*>(key.data()),
                       std::uint32_t(data.size()));
    });
  }
  for (std::thread& w : workers) w.join();
}

void CompareThreads() {
  constexpr std::size_t kMiB = 1 << 20;
  std::vector<Bytes> buffers(8, Filled(kMiB, 5));
  const int counts[] = {1, 2, 4, 8};
  std::vector<zel_bench::Batch> contenders;
  for (int threads : counts)
    contenders.push_back(
        [threads, &buffers](int runs) { DecryptOnThreads(threads, runs, &buffers); });
  const auto s = zel_bench::Contest(contenders, 9, 100000, 0.02);
  zel_bench::Row row("library_threads");
  row.Text("case", "AES-256 decrypt, 1 MiB per call");
  for (std::size_t i = 0; i < 4; ++i)
    row.Number(std::to_string(counts[i]) + " threads, MB/s",
               double(counts[i]) * double(kMiB) / s.Seconds(i) / 1e6, 0);
  row.Number("8 threads / 1 thread", 8.0 * s.Seconds(0) / s.Seconds(3), 2).Rounds(s).Print();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  g_tsc_hz = zel_bench::TscHz();
  zel_bench::WarmUp();
  if (mode == "calls") {
    CompareCalls();
  } else if (mode == "threads") {
    CompareThreads();
  } else {
    std::fprintf(stderr, "usage: linux_library_bench calls | threads\n");
    return 2;
  }
  return 0;
}
