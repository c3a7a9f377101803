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
#include <cstdint>
#include <thread>
#include <vector>

namespace zel_bench {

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

}  // namespace zel_bench

#endif  // ZELLIB_BENCH_TIMING_H
