// Several host threads calling all three functions at once: the calls share
// one engine, so without serialisation one call's key schedule would be used
// for another's buffer. Every round trip must come back exact.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "tests/vectors/hex.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

TEST(DllConcurrency, OverlappingCallsFromManyThreadsAllRoundTrip) {
  Module dll("ZelLib.dll");
  ASSERT_TRUE(dll.loaded());
  constexpr int kThreads = 8;
  const DWORD deadline = GetTickCount() + 2000;
  std::atomic<int> round_trips{0}, wrong{0}, failed_calls{0};

  auto worker = [&](unsigned seed) {
    std::mt19937 rng(seed);
    while (GetTickCount() < deadline) {
      const int nb = 4 + 2 * int(rng() % 3), nk = 4 + 2 * int(rng() % 3);
      Bytes plain(std::size_t(4 * nb) * (1 + rng() % 8));
      for (auto& b : plain) b = std::uint8_t(rng());
      Bytes data = plain, iv(std::size_t(4 * nb)), key(33, 0);
      for (int i = 0; i < 4 * nk; ++i) key[std::size_t(i)] = std::uint8_t('a' + rng() % 26);
      const unsigned n = unsigned(data.size());
      const bool fresh_key = rng() & 1;
      const Outcome enc = Call(fresh_key ? dll.encryptKeys : dll.encrypt, data.data(), nb, nk,
                               iv.data(), key.data(), n);
      const Outcome dec = Call(dll.decrypt, data.data(), nb, nk, iv.data(), key.data(), n);
      if (!(enc == kSuccess) || !(dec == kSuccess))
        ++failed_calls;
      else if (data != plain)
        ++wrong;
      ++round_trips;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, 1234u + unsigned(t));
  for (auto& t : threads) t.join();

  EXPECT_EQ(failed_calls.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(round_trips.load(), kThreads * 10) << "the threads must really have overlapped";
  std::printf("%d round trips on %d threads\n", round_trips.load(), kThreads);
}

}  // namespace
}  // namespace zel_test
