// Timing for the benchmarks: wall-clock medians over repetitions, and the
// time-stamp counter's rate, from which cycles per byte are given. This
// machine has no hardware event counters, so "cycles" are TSC ticks
// (constant-rate): they equal core cycles only when the core runs at the
// TSC's rate.
#ifndef ZELLIB_BENCH_TIMING_H
#define ZELLIB_BENCH_TIMING_H

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zel_bench {

// A benchmark's input: byte i is i * 131 + seed.
inline std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + seed);
  return b;
}

// 1 MiB less a few bytes: a whole number of blocks of every size.
constexpr std::size_t kMebibyteOfBlocks = (1 << 20) / 96 * 96;

inline double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The time-stamp counter around a short piece of code: fenced so that the
// code neither starts before the first read nor ends after the second.
inline std::uint64_t TscStart() {
  _mm_lfence();
  const std::uint64_t t = __rdtsc();
  _mm_lfence();
  return t;
}
inline std::uint64_t TscStop() {
  unsigned aux;
  const std::uint64_t t = __rdtscp(&aux);
  _mm_lfence();
  return t;
}

// TSC ticks per second, measured against the steady clock over 200 ms.
inline double TscHz() {
  const double t0 = Seconds();
  const std::uint64_t c0 = __rdtsc();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t c1 = __rdtsc();
  const double t1 = Seconds();
  return double(c1 - c0) / (t1 - t0);
}

// Median seconds per run of `f` (which processes a fixed amount of work),
// over `repetitions` timed batches, each long enough to time (~40 ms).
template <class F>
double MedianSecondsPerRun(F&& f, int repetitions = 7) {
  int runs = 1;
  for (;;) {  // calibrate the batch size
    const double t0 = Seconds();
    for (int i = 0; i < runs; ++i) f();
    if (Seconds() - t0 > 0.04 || runs > (1 << 24)) break;
    runs *= 2;
  }
  std::vector<double> samples;
  for (int r = 0; r < repetitions; ++r) {
    const double t0 = Seconds();
    for (int i = 0; i < runs; ++i) f();
    samples.push_back((Seconds() - t0) / runs);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Two contenders timed in alternating batches, so that a slow spell of a
// shared machine hits both alike: the median seconds per run of each, and
// the median of the per-batch ratios (b's time over a's: a's speed-up).
struct Comparison {
  double a_seconds;
  double b_seconds;
  double ratio;
};

template <class A, class B>
Comparison CompareMedians(A&& a, B&& b, int repetitions = 9) {
  auto batch_size = [](auto& f) {
    int runs = 1;
    for (;;) {
      const double t0 = Seconds();
      for (int i = 0; i < runs; ++i) f();
      if (Seconds() - t0 > 0.02 || runs > (1 << 24)) return runs;
      runs *= 2;
    }
  };
  const int runs_a = batch_size(a), runs_b = batch_size(b);
  std::vector<double> ta, tb, ratios;
  for (int r = 0; r < repetitions; ++r) {
    double t0 = Seconds();
    for (int i = 0; i < runs_a; ++i) a();
    ta.push_back((Seconds() - t0) / runs_a);
    t0 = Seconds();
    for (int i = 0; i < runs_b; ++i) b();
    tb.push_back((Seconds() - t0) / runs_b);
    ratios.push_back(tb.back() / ta.back());
  }
  for (auto* v : {&ta, &tb, &ratios}) std::sort(v->begin(), v->end());
  return {ta[ta.size() / 2], tb[tb.size() / 2], ratios[ratios.size() / 2]};
}

// --- Comparisons that a selective slow spell of a shared machine cannot bias.
//
// The machine's slow spells are not uniform: in one, code bound by the
// throughput of table lookups (table-driven ciphers) loses about a third of
// its speed while a chain of AES instructions or a latency-bound integer loop
// loses a few percent. Alternating batches and taking the median of per-batch
// ratios cannot cancel a slowdown that hits the two contenders unequally, so
// a canary of the table-driven kind (independent lookups into four 1 KiB
// tables, throughput-bound, as a table cipher's rounds are) runs between the
// batches, and a round of batches taken while it ran more than 5% below its
// best speed in the process is discarded. Every figure of a comparison
// comes from the same kept rounds: each contender's time and every ratio.

class Canary {
 public:
  Canary() {
    std::uint32_t x = 0x9E3779B9u;
    for (auto& table : tables_)
      for (auto& entry : table) entry = x = x * 1664525u + 1013904223u;
    for (auto& index : indices_) index = x = x * 1664525u + 1013904223u;
  }
  // Lookups per second now, over one run of about 2 ms: as long as a short
  // batch, so that it sees the spell the batches next to it ran in (readings
  // of a fraction of a millisecond follow every flicker of the machine, and
  // say little about the milliseconds after them).
  double Speed() {
    const double t0 = Seconds();
    sink_ ^= Run(kRepeats);
    const double speed = double(kRepeats) * 4.0 * kIndices / (Seconds() - t0);
    best_ = std::max(best_, speed);
    return speed;
  }
  // The best reading of this process so far (the warm-up's included): a
  // comparison made wholly inside a slow spell is measured against it, not
  // against a best of its own that the spell set.
  double Best() const { return best_; }

  // The same number of lookups as one chain, each index taken from the
  // lookup before: bound by the latency of a load, which a slow spell hardly
  // touches. Shown beside the canary (native_bench canary), never used to
  // gate.
  double ChainSpeed() {
    const double t0 = Seconds();
    std::uint32_t at = sink_;
    for (int r = 0; r < kRepeats / 8; ++r)
      for (int i = 0; i < 4 * kIndices; ++i) at = tables_[i & 3][(at ^ std::uint32_t(i)) & 255];
    sink_ ^= at;
    return double(kRepeats / 8) * 4.0 * kIndices / (Seconds() - t0);
  }

 private:
  static constexpr int kIndices = 4096;
  static constexpr int kRepeats = 500;
  std::uint32_t Run(int repeats) {
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    for (int r = 0; r < repeats; ++r) {
      for (int i = 0; i < kIndices; i += 4) {
        const std::uint32_t w0 = indices_[i], w1 = indices_[i + 1];
        const std::uint32_t w2 = indices_[i + 2], w3 = indices_[i + 3];
        a ^= tables_[0][w0 & 255] ^ tables_[1][(w0 >> 8) & 255] ^ tables_[2][(w0 >> 16) & 255] ^
             tables_[3][w0 >> 24];
        b ^= tables_[0][w1 & 255] ^ tables_[1][(w1 >> 8) & 255] ^ tables_[2][(w1 >> 16) & 255] ^
             tables_[3][w1 >> 24];
        c ^= tables_[0][w2 & 255] ^ tables_[1][(w2 >> 8) & 255] ^ tables_[2][(w2 >> 16) & 255] ^
             tables_[3][w2 >> 24];
        d ^= tables_[0][w3 & 255] ^ tables_[1][(w3 >> 8) & 255] ^ tables_[2][(w3 >> 16) & 255] ^
             tables_[3][w3 >> 24];
      }
      __asm__ __volatile__("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
    }
    return a ^ b ^ c ^ d;
  }
  std::uint32_t tables_[4][256];
  std::uint32_t indices_[kIndices];
  volatile std::uint32_t sink_ = 0;
  double best_ = 0;
};

// One contender: runs its work `runs` times.
using Batch = std::function<void(int runs)>;
template <class F>
Batch Runs(F f) {
  return [f](int runs) mutable {
    for (int i = 0; i < runs; ++i) f();
  };
}

// The rounds of a comparison that the canary kept: per round, each
// contender's seconds per run.
struct Standing {
  std::vector<std::vector<double>> kept;  // [round][contender]
  std::vector<std::vector<double>> all;   // every round, kept or not
  int rounds = 0;
  int discarded = 0;
  double canary_low = 1;  // the slowest canary reading, as a fraction of its best

  // Median over the kept rounds of contender i's seconds per run (NaN when
  // none was kept).
  double Seconds(std::size_t i) const {
    std::vector<double> v;
    for (const auto& r : kept) v.push_back(r[i]);
    return Median(v);
  }
  // Median over the kept rounds of (j's time / i's time): i's speed over j's.
  double Ratio(std::size_t i, std::size_t j) const {
    std::vector<double> v;
    for (const auto& r : kept) v.push_back(r[j] / r[i]);
    return Median(v);
  }
  // The same over every round, discarded ones included: for two contenders
  // of the same kind of work, which a slow spell slows alike, beside the
  // kept rounds' figure.
  double RatioOfAllRounds(std::size_t i, std::size_t j) const {
    std::vector<double> v;
    for (const auto& r : all) v.push_back(r[j] / r[i]);
    return Median(v);
  }

 private:
  static double Median(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
};

// Whether a row named `name` is to be run: every row, unless ZELLIB_BENCH_ONLY
// names some (a comma-separated list of parts of row names).
inline bool Wanted(const std::string& name) {
  const char* only = std::getenv("ZELLIB_BENCH_ONLY");
  if (only == nullptr || *only == 0) return true;
  std::string list = only;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    if (end > at && name.find(list.substr(at, end - at)) != std::string::npos) return true;
    at = end + 1;
  }
  return false;
}

inline Canary& TheCanary() {
  static Canary canary;
  return canary;
}

// Before the first row of a process: the clock measurement sleeps, and the
// core's clock and the scheduler take a while to settle after it.
inline void WarmUp(double seconds = 0.5) {
  const double end = Seconds() + seconds;
  while (Seconds() < end) TheCanary().Speed();
}

// Times the contenders in rounds, one batch of each per round (~`batch_s`
// seconds; the order turns from round to round), with a canary reading
// before the first round and after every round. A round is kept when the
// readings on both sides of it are within 5% of the canary's best reading
// in this process. Rounds are added until `wanted` are kept, `max_rounds`
// were run, or the comparison's time is up (ZELLIB_BENCH_SECONDS, 6 unless
// set).
inline Standing Contest(std::vector<Batch> contenders, int wanted = 9, int max_rounds = 100000,
                        double batch_s = 0.002) {
  const char* limit = std::getenv("ZELLIB_BENCH_SECONDS");
  const double deadline = Seconds() + (limit != nullptr ? std::atof(limit) : 6.0);
  std::vector<int> runs;
  for (auto& c : contenders) {  // calibrate each batch; this also warms each contender up
    int n = 1;
    for (;;) {
      const double t0 = Seconds();
      c(n);
      if (Seconds() - t0 > batch_s || n > (1 << 24)) break;
      n *= 2;
    }
    runs.push_back(n);
  }
  Canary& canary = TheCanary();
  std::vector<double> readings{canary.Speed()};
  std::vector<std::vector<double>> rounds;
  Standing standing;
  auto keep = [&] {
    const double best = canary.Best();
    standing.kept.clear();
    for (std::size_t r = 0; r < rounds.size(); ++r)
      if (readings[r] >= 0.95 * best && readings[r + 1] >= 0.95 * best)
        standing.kept.push_back(rounds[r]);
    standing.canary_low = *std::min_element(readings.begin(), readings.end()) / best;
  };
  while (int(rounds.size()) < max_rounds) {
    const std::size_t r = rounds.size();
    std::vector<double> times(contenders.size());
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      const std::size_t i = (k + r) % contenders.size();
      const double t0 = Seconds();
      contenders[i](runs[i]);
      times[i] = (Seconds() - t0) / runs[i];
    }
    rounds.push_back(times);
    readings.push_back(canary.Speed());
    keep();
    if (int(standing.kept.size()) >= wanted || Seconds() > deadline) break;
  }
  standing.all = rounds;
  standing.rounds = int(rounds.size());
  standing.discarded = standing.rounds - int(standing.kept.size());
  return standing;
}

// A row for bench/aggregate.py, which combines the rows of several processes
// into markdown with the median and the range of each figure: the table's
// name, then the columns in order, `key=value` for a text that names the
// row (the same in every process) and `key~value` for a figure, printed with
// the decimals it is shown with.
class Row {
 public:
  explicit Row(const std::string& table) : text_("ROW\t" + table) {}
  Row& Text(const std::string& key, const std::string& value) {
    text_ += "\t" + key + "=" + value;
    return *this;
  }
  Row& Number(const std::string& key, double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    text_ += "\t" + key + "~" + buffer;
    return *this;
  }
  Row& Rounds(const Standing& s) {
    return Number("rounds", s.rounds, 0).Number("discarded", s.discarded, 0);
  }
  void Print() const { std::printf("%s\n", text_.c_str()); }

 private:
  std::string text_;
};

// Welch's t of two sample sets, in the manner of dudect: per class the mean
// and variance (Welford), added one sample at a time.
struct Moments {
  double n = 0, mean = 0, m2 = 0;
  void Add(double x) {
    n += 1;
    const double d = x - mean;
    mean += d / n;
    m2 += d * (x - mean);
  }
  double Variance() const { return n > 1 ? m2 / (n - 1) : 0; }
};

inline double WelchT(const Moments& a, const Moments& b) {
  const double se = std::sqrt(a.Variance() / a.n + b.Variance() / b.n);
  return se > 0 ? (a.mean - b.mean) / se : 0;
}

// The t of a timing-leak check: the largest |t| over the crops (all samples,
// and those below a few percentiles of the whole, cutting off the long tail
// of interrupts) and the t of all samples.
struct LeakT {
  double worst = 0, all = 0;
};

// Which input the random class draws fresh: the key (the data fixed) or
// the data (the key fixed).
enum class LeakInput { kKey, kData };

// `samples` calls of `timed(key, data)`, which runs one call over the key
// and the buffer (which it may change) and returns its ticks. The class of
// each call is drawn at random: the fixed class takes `fixed_key` and
// `fixed_data`, the random class a fresh random key or fresh random data
// (`input`) and the other one fixed. Both classes' inputs are written the
// same way, one memcpy each before their batch is timed, from the fixed
// input or from a pool of fresh random bytes: inputs prepared differently
// (a byte loop against a memcpy) stall the timed loads differently, and
// that difference is the harness's, not the code's. `before()` runs,
// untimed, right before each call (a cache eviction).
template <class Timed, class Before>
LeakT TimingLeakT(long samples, LeakInput input, const std::vector<std::uint8_t>& fixed_key,
                  const std::vector<std::uint8_t>& fixed_data, Timed timed, Before before) {
  using Bytes = std::vector<std::uint8_t>;
  std::mt19937_64 rng(12345);
  constexpr int kBatch = 4096;
  const std::vector<std::uint8_t>& varied = input == LeakInput::kKey ? fixed_key : fixed_data;
  std::vector<Bytes> keys(kBatch, Bytes(fixed_key.size())), datas(kBatch, Bytes(fixed_data.size()));
  Bytes pool(kBatch * varied.size());
  std::vector<int> classes(kBatch);
  std::vector<double> times(static_cast<std::size_t>(samples));
  std::vector<int> labels(static_cast<std::size_t>(samples));
  for (long done = 0; done < samples;) {
    for (auto& b : pool) b = std::uint8_t(rng());
    for (int i = 0; i < kBatch; ++i) {
      classes[i] = int(rng() & 1);
      const std::uint8_t* fresh = pool.data() + std::size_t(i) * varied.size();
      const std::uint8_t* key = input == LeakInput::kKey && classes[i] ? fresh : fixed_key.data();
      const std::uint8_t* data =
          input == LeakInput::kData && classes[i] ? fresh : fixed_data.data();
      std::memcpy(keys[i].data(), key, fixed_key.size());
      std::memcpy(datas[i].data(), data, fixed_data.size());
    }
    for (int i = 0; i < kBatch && done < samples; ++i, ++done) {
      before();
      times[std::size_t(done)] = double(timed(keys[i].data(), datas[i].data()));
      labels[std::size_t(done)] = classes[i];
    }
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  LeakT result;
  for (double crop : {1.0, 0.99, 0.95, 0.9, 0.75, 0.5}) {
    const double limit = sorted[std::size_t(crop * double(sorted.size() - 1))];
    Moments m[2];
    for (std::size_t i = 0; i < times.size(); ++i)
      if (times[i] <= limit) m[labels[i]].Add(times[i]);
    const double t = WelchT(m[0], m[1]);
    if (crop == 1.0) result.all = t;
    result.worst = std::max(result.worst, std::fabs(t));
  }
  return result;
}

}  // namespace zel_bench

#endif  // ZELLIB_BENCH_TIMING_H
