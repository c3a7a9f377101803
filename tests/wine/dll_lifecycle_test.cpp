// The module's life in a host process: load and unload, thread attach, a load
// that runs out of memory, and the engine wiped before its memory goes.

#include <gtest/gtest.h>

#include <thread>

#include "tests/vectors/hex.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

const Bytes kKey = [] {
  Bytes k(32, 'a');
  k.push_back(0);
  return k;
}();

TEST(DllLifecycle, LoadCreatesOneLibraryObjectAndNoEngine) {
  for (int round = 0; round < 3; ++round) {
    TestModule dll;
    ASSERT_TRUE(dll.loaded());
    EXPECT_NE(dll.Library(), 0u);
    EXPECT_FALSE(dll.HasEngine());
    EXPECT_TRUE(dll.ErrorTextIsClear()) << "round " << round;
    // Leave a text behind: the next load must start clear.
    Bytes data(16), iv(16);
    EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), nullptr, 16), Failure(ERR_FATAL));
  }
}

TEST(DllLifecycle, ThreadAttachKeepsTheObjectOrRecreatesADiscardedOne) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  const std::uintptr_t library = dll.Library();
  std::thread([] {}).join();
  EXPECT_EQ(dll.Library(), library) << "no second library object";

  dll.failAllocations(0, 1);  // the engine's allocation: the object is discarded
  Bytes data(16), iv(16);
  ASSERT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 16), Failure(ERR_FATAL));
  ASSERT_EQ(dll.Library(), 0u);
  std::thread([] {}).join();
  EXPECT_NE(dll.Library(), 0u) << "the new thread's attach re-creates it";
}

TEST(DllLifecycle, ThreadAttachThatRunsOutOfMemoryLeavesItForTheNextCall) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  dll.failAllocations(0, 1);
  Bytes data(16), iv(16);
  ASSERT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 16), Failure(ERR_FATAL));
  dll.failAllocations(0, 1);
  std::thread([] {}).join();
  EXPECT_EQ(dll.Library(), 0u);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 16), kSuccess);
  EXPECT_NE(dll.Library(), 0u);
}

TEST(DllLifecycle, ALoadThatRunsOutOfMemoryFails) {
  SetEnvironmentVariableA("ZELLIB_TEST_FAIL_ATTACH", "1");
  HMODULE module = LoadLibraryA("ZelLibTest.dll");
  SetEnvironmentVariableA("ZELLIB_TEST_FAIL_ATTACH", nullptr);
  EXPECT_EQ(module, nullptr);
  if (module != nullptr) FreeLibrary(module);
  TestModule dll;
  EXPECT_TRUE(dll.loaded()) << "the next load succeeds";
}

// The engine's fields are all zero when its block is freed, whether a failed
// probe discards it or the module is unloaded. (Its first word is the vtable
// pointer, which is not a field.)
TEST(DllLifecycle, TheEngineIsWipedBeforeItsMemoryIsFreed) {
  SetEnvironmentVariableA("ZELLIB_TEST_ENGINE_FREES", nullptr);
  {
    TestModule dll;
    ASSERT_TRUE(dll.loaded());
    dll.watchEngineFrees();
    Bytes data(32), iv(32);  // room for the 8-word vector of the last call
    ASSERT_EQ(Call(dll.encrypt, data.data(), 4, 8, iv.data(), kKey.data(), 32), kSuccess);
    Pages read_only(32, PAGE_READONLY);
    ASSERT_EQ(Call(dll.decrypt, read_only.data(), 4, 8, iv.data(), kKey.data(), 32),
              Failure(ERR_NOT_WRITABLE));  // discards the engine after MakeKey
    int freed = 0, not_wiped = 0;
    dll.engineFrees(&freed, &not_wiped);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(not_wiped, 0);
    ASSERT_EQ(Call(dll.encrypt, data.data(), 8, 8, iv.data(), kKey.data(), 32), kSuccess);
  }
  char counts[32] = {};
  GetEnvironmentVariableA("ZELLIB_TEST_ENGINE_FREES", counts, sizeof counts);
  EXPECT_STREQ(counts, "2 0") << "freed engines, and how many were not wiped, at unload";
}

}  // namespace
}  // namespace zel_test
