// Calls side by side: many host threads call all three functions at once,
// each on an engine of its own. Every output is checked against the test's
// own reference cipher, and failures of every kind are injected into some
// threads' calls (through the test build, for the calling thread alone)
// while the others run: none of the others may fail or come back wrong. A
// call runs while another thread's long cipher pass is in progress, and
// concurrent failures leave one whole line of text.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/vectors/hex.h"
#include "tests/wine/reference_rijndael.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

constexpr int kThreads = 16;

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

// The reference's CBC encryption of `plain`.
Bytes ReferenceEncrypt(int nb, int nk, const Bytes& key, const Bytes& iv, const Bytes& plain) {
  Bytes out = plain;
  ReferenceRijndael(nb, nk, key.data())
      .EncryptCbc(iv.data(), out.data(), out.size(), [](std::size_t, const State&) {});
  return out;
}

// A failure injected into one call of a failing thread, and the code it
// must end with.
enum class Injected { kOutOfMemory, kRaisedFault, kGeneratorFails, kNullKey, kBadVector };
constexpr Injected kInjected[] = {Injected::kOutOfMemory, Injected::kRaisedFault,
                                  Injected::kGeneratorFails, Injected::kNullKey,
                                  Injected::kBadVector};

const char* Name(Injected what) {
  switch (what) {
    case Injected::kOutOfMemory:
      return "out of memory creating the engine";
    case Injected::kRaisedFault:
      return "a fault raised before the CBC pass";
    case Injected::kGeneratorFails:
      return "a failed random draw";
    case Injected::kNullKey:
      return "a null key";
    case Injected::kBadVector:
      break;
  }
  return "decrypt with an unmapped vector";
}

// Reserved and never committed while the tests run: no other thread can
// map memory there, and every access to it faults.
unsigned char* NoAccess() {
  static unsigned char* const reserved =
      static_cast<unsigned char*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
  return reserved;
}

// Makes one failing call of the kind `what` on the calling thread and
// returns its outcome.
Outcome FailingCall(const TestModule& dll, Injected what, const Pages& read_only) {
  Bytes data(64, 1), iv(16);
  const char* key = "a key for failing calls, 32 char";
  switch (what) {
    case Injected::kOutOfMemory: {
      // The allocation must happen: a refused data probe first discards the
      // engine of the record the thread holds, which its next call takes
      // again, unless another thread took it meanwhile (then again).
      Outcome o = kSuccess;
      for (int attempt = 0; attempt < 100 && o == kSuccess; ++attempt) {
        Call(dll.decrypt, read_only.data(), 4, 8, iv.data(), key, 64);
        dll.threadSwitches(0, 1, 0, 0, 0);
        o = Call(dll.encrypt, data.data(), 4, 8, iv.data(), key, 64);
        dll.threadSwitches(0, 0, 0, 0, 0);
      }
      return o;
    }
    case Injected::kRaisedFault:
      dll.threadSwitches(0, 0, 0xC0000420, 0, 0);
      break;
    case Injected::kGeneratorFails:
      dll.threadSwitches(0, 0, 0, 0, 1);
      break;
    case Injected::kNullKey:
      key = nullptr;
      break;
    case Injected::kBadVector:
      return Call(dll.decrypt, data.data(), 4, 8, NoAccess(), key, 64);
  }
  const Outcome o = Call(dll.encrypt, data.data(), 4, 8, iv.data(), key, 64);
  dll.threadSwitches(0, 0, 0, 0, 0);
  return o;
}

// What the threads found, each counted once per call.
struct Tally {
  std::atomic<int> round_trips{0};
  std::atomic<int> failed{0};      // a call that should have succeeded failed
  std::atomic<int> wrong{0};       // a result that differs from the reference
  std::atomic<int> unexpected{0};  // an injected failure ended with another code
  std::atomic<int> injected{0};
  std::atomic<int> sizes_seen{0};  // bit 3 * (nb / 2 - 2) + (nk / 2 - 2) of the nine
};

// A thread's round trips: all nine sizes in turn, with its own keys and
// lengths, checked against the reference; a failing thread puts one
// injected failure between each two round trips.
void RoundTrips(const TestModule& dll, unsigned seed, int count, bool failing, Tally* tally) {
  std::mt19937 rng(seed);
  const Pages read_only(64, PAGE_READONLY);
  for (int i = 0; i < count; ++i) {
    const int nb = 4 + 2 * (i % 3), nk = 4 + 2 * (i / 3 % 3);
    const std::size_t length = std::size_t(4 * nb) * (1 + rng() % 16);
    const Bytes plain = RandomBytes(rng, length);
    Bytes data = plain, iv(std::size_t(4 * nb)), key(std::size_t(4 * nk) + 1, 0);
    const bool fresh_key = rng() % 2 == 0;
    if (!fresh_key)
      for (int b = 0; b < 4 * nk; ++b) key[std::size_t(b)] = std::uint8_t(1 + rng() % 255);
    const unsigned n = unsigned(length);
    const Outcome enc = Call(fresh_key ? dll.encryptKeys : dll.encrypt, data.data(), nb, nk,
                             iv.data(), key.data(), n);
    const bool right_ciphertext = data == ReferenceEncrypt(nb, nk, key, iv, plain);
    const Outcome dec = Call(dll.decrypt, data.data(), nb, nk, iv.data(), key.data(), n);
    if (!(enc == kSuccess) || !(dec == kSuccess))
      ++tally->failed;
    else if (!right_ciphertext || data != plain)
      ++tally->wrong;
    tally->sizes_seen |= 1 << (3 * (nb / 2 - 2) + (nk / 2 - 2));
    ++tally->round_trips;
    if (!failing) continue;
    const Injected what = kInjected[i % 5];
    const Outcome o = FailingCall(dll, what, read_only);
    if (!(o == Failure(ERR_FATAL))) {
      ++tally->unexpected;
      std::printf("%s: result %d, code 0x%08lx\n", Name(what), o.result, o.code);
    }
    ++tally->injected;
  }
}

TEST(DllConcurrency, ManyThreadsRoundTripEverySizeWhileOthersFail) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  constexpr int kRoundTrips = 90;  // ten of each size per thread
  Tally good, failing;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    const bool fails = t % 4 == 3;
    threads.emplace_back(RoundTrips, std::cref(dll), 1000u + unsigned(t), kRoundTrips, fails,
                         fails ? &failing : &good);
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(good.round_trips.load(), 12 * kRoundTrips);
  EXPECT_EQ(good.sizes_seen.load(), 0x1FF) << "all nine sizes";
  EXPECT_EQ(good.failed.load(), 0) << "calls of the threads without injected failures";
  EXPECT_EQ(good.wrong.load(), 0);
  EXPECT_EQ(failing.failed.load(), 0) << "the failing threads' own good calls";
  EXPECT_EQ(failing.wrong.load(), 0);
  EXPECT_EQ(failing.injected.load(), 4 * kRoundTrips);
  EXPECT_EQ(failing.unexpected.load(), 0);

  // Every engine went back to the set with its key part clear, and the set
  // holds no more records than calls that ever held one at once.
  const TestModule::Engines e = dll.CountEngines();
  std::printf("%d round trips and %d injected failures on %d threads: %d records, %d engines\n",
              good.round_trips.load() + failing.round_trips.load(), failing.injected.load(),
              kThreads, e.records, e.engines);
  EXPECT_EQ(e.held, 0);
  EXPECT_LE(e.records, kThreads);
  EXPECT_LE(e.engines, e.records);
  if (e.engines > 0) {
    EXPECT_EQ(dll.engineKeyIsClear(), 1);
  }
}

// A call made while another thread's call runs a long cipher pass does not
// wait for it: the other thread's engine is held all through the small
// calls (the test build counts the records held), and the long call's
// result is right too (its first 4 KiB against the reference, the whole
// by decrypting it).
TEST(DllConcurrency, ACallRunsWhileAnotherThreadsLongPassIsInProgress) {
  TestModuleOnPath dll(EnginePath::kTable);  // the slowest path: the longest pass
  ASSERT_TRUE(dll.selected());
  std::mt19937 rng(5);
  const Bytes key = [&] {
    Bytes k(33, 0);
    for (int i = 0; i < 32; ++i) k[std::size_t(i)] = std::uint8_t('A' + rng() % 26);
    return k;
  }();
  for (std::size_t megabytes = 16;; megabytes *= 2) {
    ASSERT_LE(megabytes, 256u) << "the long call always ended before the small ones";
    const Bytes plain = RandomBytes(rng, megabytes << 20);
    Bytes big = plain, iv(16);
    std::atomic<bool> done{false};
    Outcome long_call{};
    std::thread runner([&] {
      long_call = Call(dll.encrypt, big.data(), 4, 8, iv.data(), key.data(), unsigned(big.size()));
      done = true;
    });
    while (dll.CountEngines().held == 0 && !done) std::this_thread::yield();
    int small_ok = 0;
    for (int i = 0; i < 50; ++i) {
      Bytes data(32, std::uint8_t(i)), small_iv(16);
      small_ok += Call(dll.encrypt, data.data(), 4, 4, small_iv.data(), key.data(), 32) == kSuccess;
    }
    const bool still_running = dll.CountEngines().held != 0 && !done;
    runner.join();
    ASSERT_EQ(long_call, kSuccess);
    ASSERT_EQ(small_ok, 50);
    const Bytes head(plain.begin(), plain.begin() + 4096);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 4096), ReferenceEncrypt(4, 8, key, iv, head));
    ASSERT_EQ(Call(dll.decrypt, big.data(), 4, 8, iv.data(), key.data(), unsigned(big.size())),
              kSuccess);
    EXPECT_TRUE(big == plain) << megabytes << " MiB";
    if (!still_running) continue;  // it ended first: again, longer
    std::printf("50 small calls ran during a %zu MiB call on another thread\n", megabytes);
    return;
  }
}

// Failures caught on many threads at once each write a line: afterwards the
// text is one whole line of one of them, never a mixture.
bool IsWholeLine(const std::string& text) {
  if (text == "bad allocation") return true;
  for (const char* prefix :
       {"access violation( c0000005 ) Address: ", "exception( c0000420 ) Address: "}) {
    const std::string p = prefix;
    if (text.size() != p.size() + 2 * sizeof(void*) || text.compare(0, p.size(), p) != 0) continue;
    bool digits = true;
    for (char c : text.substr(p.size())) digits &= (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (digits) return true;
  }
  return false;
}

TEST(DllConcurrency, ConcurrentFailuresLeaveOneWholeLine) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  constexpr Injected kWithText[] = {Injected::kOutOfMemory, Injected::kRaisedFault,
                                    Injected::kNullKey, Injected::kBadVector};
  const Pages read_only(64, PAGE_READONLY);
  int mixed = 0, wrong_codes = 0;
  for (int round = 0; round < 60; ++round) {
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        if (!(FailingCall(dll, kWithText[t % 4], read_only) == Failure(ERR_FATAL))) ++wrong;
      });
    for (auto& t : threads) t.join();
    wrong_codes += wrong.load();
    const std::string text = dll.ErrorText();
    if (!IsWholeLine(text)) {
      if (++mixed <= 3) ADD_FAILURE() << "round " << round << ": \"" << text << "\"";
    }
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(wrong_codes, 0);
}

}  // namespace
}  // namespace zel_test
