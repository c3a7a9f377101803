// The calls' stack bound against what calls really use. The stack below the
// caller is painted, the deepest call of each kind runs (good calls, the
// first in a fresh load included; faults at the deepest points; the C++
// exceptions of exhausted memory and of a parameter report), and the bound
// must cover the deepest use measured plus a margin. A call with just more
// than the bound left succeeds; one with less fails at once with ERR_FATAL
// and touches nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "api/call_stack.h"
#include "tests/host/thread_stack.h"
#include "tests/vectors/hex.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

using zel::kCallStackBytes;
using zel::kReturnedCallStackBytes;

// What the bound must keep beyond the deepest use measured here, for paths
// the measurement did not reach.
constexpr std::size_t kMargin = 1024;
constexpr std::size_t kPaintedSpan = 96 * 1024;

const Bytes kKey = [] {
  Bytes k(32, 'k');
  k.push_back(0);
  return k;
}();

struct DeepCall {
  const char* name;
  std::function<Outcome(TestModule&)> run;
  Outcome expected;
};

// Long enough for the widest decryption group of every tier (the zmm tier's
// 32 AES blocks or 24 wide ones), single registers and a tail.
constexpr unsigned kBlocks = 41;

Outcome Encrypt(TestModule& dll, int nb, int nk, const void* key) {
  Bytes data(4u * nb * kBlocks), iv(4u * nb);
  return Call(dll.encrypt, data.data(), nb, nk, iv.data(), key, std::uint32_t(data.size()));
}

Outcome Decrypt(TestModule& dll, int nb, int nk) {
  Bytes data(4u * nb * kBlocks), iv(4u * nb);
  return Call(dll.decrypt, data.data(), nb, nk, iv.data(), kKey.data(), std::uint32_t(data.size()));
}

const std::vector<DeepCall>& DeepCalls() {
  static const std::vector<DeepCall> calls = {
      {"encrypt 8/8", [](TestModule& d) { return Encrypt(d, 8, 8, kKey.data()); }, kSuccess},
      {"encryptKeys 8/8",
       [](TestModule& d) {
         Bytes data(64), iv(32), key(33, 0);
         return Call(d.encryptKeys, data.data(), 8, 8, iv.data(), key.data(), 64);
       },
       kSuccess},
      {"decrypt 8/8", [](TestModule& d) { return Decrypt(d, 8, 8); }, kSuccess},
      {"decrypt 6/8", [](TestModule& d) { return Decrypt(d, 6, 8); }, kSuccess},
      {"decrypt 4/8", [](TestModule& d) { return Decrypt(d, 4, 8); }, kSuccess},
      {"encrypt 4/4", [](TestModule& d) { return Encrypt(d, 4, 4, kKey.data()); }, kSuccess},
      {"null key", [](TestModule& d) { return Encrypt(d, 8, 8, nullptr); }, Failure(ERR_FATAL)},
      {"decrypt with a null vector, in the CBC pass",
       [](TestModule& d) {
         Bytes data(64);
         return Call(d.decrypt, data.data(), 8, 8, nullptr, kKey.data(), 64);
       },
       Failure(ERR_FATAL)},
      {"a fault raised before the CBC pass",
       [](TestModule& d) {
         d.raiseInCall(0xC0000420, 0);
         const Outcome o = Encrypt(d, 8, 8, kKey.data());
         d.raiseInCall(0, 0);
         return o;
       },
       Failure(ERR_FATAL)},
      {"out of memory creating the engine",
       [](TestModule& d) {
         Pages read_only(64, PAGE_READONLY);
         Bytes iv(32);
         // A failed data probe discards the engine, so the call creates one.
         Call(d.decrypt, read_only.data(), 8, 8, iv.data(), kKey.data(), 64);
         d.failAllocations(0, 1);
         const Outcome o = Encrypt(d, 8, 8, kKey.data());
         d.failAllocations(0, 0);
         return o;
       },
       Failure(ERR_FATAL)},
      {"a parameter report",
       [](TestModule& d) {
         d.setGeneratorMissing(1);
         const Outcome o = Encrypt(d, 8, 8, kKey.data());
         d.setGeneratorMissing(0);
         return o;
       },
       Failure(ERR_INVALID_PARAMETER)},
  };
  return calls;
}

// The deepest of `calls` and its name: each call on a fresh load of the
// module, on a thread of its own, so that its first-call work (the engine,
// the random generator) is measured too, then again as a later call; on
// every tier (each has frames of its own; a tier the processor or system
// lacks is left out). Each depth is printed after `label`.
struct Deepest {
  std::size_t depth = 0;
  std::string name;
};

void MeasureDeepest(const std::vector<DeepCall>& calls, const char* label, Deepest* deepest) {
  for (EnginePath path : AllPaths()) {
    for (const DeepCall& c : calls) {
      for (int round = 0; round < 2; ++round) {  // first call of the load, then a later one
        TestModuleOnPath dll(path);
        ASSERT_TRUE(dll.loaded());
        if (!dll.selected() && ProcessorMayLack(path)) break;
        ASSERT_TRUE(dll.selected()) << PathName(path);
        dll.burnStack(0);  // the burn would cover what the call used
        if (round == 1) {
          ASSERT_EQ(Encrypt(dll, 4, 4, kKey.data()), kSuccess);
        }
        Outcome o{};
        std::size_t depth = 0;
        ASSERT_TRUE(
            RunOnThread([&] { depth = StackDepthOf(kPaintedSpan, [&] { o = c.run(dll); }); }));
        const std::string what = std::string(c.name) + ", " + PathName(path);
        EXPECT_EQ(o, c.expected) << what;
        std::printf("%s: %-56s %s %6zu bytes\n", label, what.c_str(),
                    round == 0 ? "first call" : "later call", depth);
        if (depth > deepest->depth) *deepest = {depth, what};
      }
    }
  }
}

TEST(DllStack, TheBoundCoversTheDeepestCallsWithAMargin) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  std::uintptr_t bound = 0, reserve = 0;
  dll.stackNeeds(&bound, &reserve);
  Deepest deepest;
  MeasureDeepest(DeepCalls(), "stack below the caller", &deepest);
  ASSERT_LT(deepest.depth, kPaintedSpan - 4096) << "the paint did not reach below the deepest call";
  std::printf("deepest: %zu bytes (%s); the bound: %zu bytes\n", deepest.depth,
              deepest.name.c_str(), std::size_t(bound));
  EXPECT_GE(bound, deepest.depth + kMargin) << "deepest call: " << deepest.name;
}

// Calls whose body returns, with success or a code of its own: after them
// only the good-call depth is burnt, so that depth must cover each of them
// on every tier, the first call of a load (engine, tables, the generator's
// first request) and a later one, with a margin.
const std::vector<DeepCall>& ReturningCalls() {
  static const std::vector<DeepCall> calls = {
      {"encrypt 8/8", [](TestModule& d) { return Encrypt(d, 8, 8, kKey.data()); }, kSuccess},
      {"encrypt 4/4", [](TestModule& d) { return Encrypt(d, 4, 4, kKey.data()); }, kSuccess},
      {"encryptKeys 8/8",
       [](TestModule& d) {
         Bytes data(64), iv(32), key(33, 0);
         return Call(d.encryptKeys, data.data(), 8, 8, iv.data(), key.data(), 64);
       },
       kSuccess},
      {"decrypt 8/8",
       [](TestModule& d) {
         Bytes data(64), iv(32);
         return Call(d.decrypt, data.data(), 8, 8, iv.data(), kKey.data(), 64);
       },
       kSuccess},
      // kBlocks: every tier's widest decryption group, and a tail.
      {"decrypt 8/8 of 41 blocks", [](TestModule& d) { return Decrypt(d, 8, 8); }, kSuccess},
      {"decrypt 6/6 of 41 blocks", [](TestModule& d) { return Decrypt(d, 6, 6); }, kSuccess},
      {"decrypt 4/4 of 41 blocks", [](TestModule& d) { return Decrypt(d, 4, 4); }, kSuccess},
      {"decrypt 4/4 of 64 KiB",
       [](TestModule& d) {
         Bytes data(65536), iv(16);
         return Call(d.decrypt, data.data(), 4, 4, iv.data(), kKey.data(), 65536);
       },
       kSuccess},
      {"a bad block size",
       [](TestModule& d) {
         Bytes data(64), iv(32);
         return Call(d.encrypt, data.data(), 5, 8, iv.data(), kKey.data(), 64);
       },
       Failure(ERR_BAD_BLOCK_SIZE)},
      {"a vector that cannot be read",
       [](TestModule& d) {
         Bytes data(64);
         return Call(d.encrypt, data.data(), 8, 8, nullptr, kKey.data(), 64);
       },
       Failure(ERR_NOT_READABLE)},
      {"read-only data (the engine is discarded)",
       [](TestModule& d) {
         Pages read_only(64, PAGE_READONLY);
         Bytes iv(32);
         return Call(d.encrypt, read_only.data(), 8, 8, iv.data(), kKey.data(), 64);
       },
       Failure(ERR_NOT_WRITABLE)},
      {"the generator fails",
       [](TestModule& d) {
         d.setGeneratorFails(1);
         Bytes data(64), iv(32), key(33, 0);
         const Outcome o = Call(d.encryptKeys, data.data(), 8, 8, iv.data(), key.data(), 64);
         d.setGeneratorFails(0);
         return o;
       },
       Failure(ERR_FATAL)},
  };
  return calls;
}

TEST(DllStack, TheReturnedCallBurnCoversEveryCallThatReturns) {
  constexpr std::size_t kReturnedMargin = 512;
  Deepest deepest;
  MeasureDeepest(ReturningCalls(), "returning call, stack below the caller", &deepest);
  std::printf("deepest returning call: %zu bytes (%s); burnt after it: %zu bytes\n", deepest.depth,
              deepest.name.c_str(), kReturnedCallStackBytes);
  EXPECT_GE(kReturnedCallStackBytes, deepest.depth + kReturnedMargin)
      << "deepest: " << deepest.name;
  EXPECT_LE(kReturnedCallStackBytes, kCallStackBytes);
}

// Around the bound: the module counts the room from its own frame a little
// below this test's, hence the slack either side.
TEST(DllStack, ACallWithJustMoreThanTheBoundSucceedsAndWithLessFailsAtOnce) {
  constexpr std::size_t kSlack = 768;
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  std::uintptr_t bound = 0, reserve = 0;
  dll.stackNeeds(&bound, &reserve);
  for (const DeepCall& c : DeepCalls()) {
    Outcome enough{};
    ASSERT_TRUE(RunOnThread(
        [&] { CallWithStackLeft(bound + reserve + kSlack, [&] { enough = c.run(dll); }); }));
    EXPECT_EQ(enough, c.expected) << c.name << " with just enough stack";
  }
  Bytes data(64, 0x5a), iv(32, 0x11), key = kKey;
  const std::string text = dll.ErrorText();
  Outcome short_of{};
  ASSERT_TRUE(RunOnThread([&] {
    CallWithStackLeft(bound + reserve - kSlack, [&] {
      short_of = Call(dll.encryptKeys, data.data(), 8, 8, iv.data(), key.data(), 64);
    });
  }));
  EXPECT_EQ(short_of, Failure(ERR_FATAL));
  EXPECT_EQ(data, Bytes(64, 0x5a));
  EXPECT_EQ(iv, Bytes(32, 0x11));
  EXPECT_EQ(key, kKey) << "nothing is touched";
  EXPECT_EQ(dll.ErrorText(), text) << "and no text is written";
}

// The module reads a thread's stack guarantee from its environment block
// (at another offset on each architecture): a thread that raises it with
// SetThreadStackGuarantee has that much more kept back.
TEST(DllStack, TheReserveFollowsTheThreadsStackGuarantee) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  std::uintptr_t bound = 0, before = 0, after = 0;
  ULONG previous = 1;
  bool raised = false;
  ASSERT_TRUE(RunOnThread([&] {
    dll.stackNeeds(&bound, &before);
    ULONG guarantee = 64 * 1024;
    raised = SetThreadStackGuarantee(&guarantee) != 0;
    previous = guarantee;
    dll.stackNeeds(&bound, &after);
  }));
  ASSERT_TRUE(raised);
  EXPECT_EQ(previous, 0u) << "a new thread has no guarantee of its own";
  EXPECT_EQ(before, 3u * 4096) << "the page never committed, the guard page, one page";
  EXPECT_EQ(after, 2u * 4096 + 64 * 1024);
}

// The reservation's start as this test reads it is the system's: the base
// of the stack's allocation.
TEST(DllStack, TheThreadBlockDescribesTheStack) {
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(&info, &info, sizeof info);
  EXPECT_EQ(static_cast<void*>(StackReservationBase()), info.AllocationBase);
}

}  // namespace
}  // namespace zel_test
