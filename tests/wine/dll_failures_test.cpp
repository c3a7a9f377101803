// Failures caught inside a call of the test build of the DLL: processor
// faults on every thread, exhausted memory at each allocation point, the
// random source failing, and what each leaves in the diagnostic text.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "tests/host/host_seh.h"
#include "tests/vectors/hex.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

const Bytes kKey = [] {
  Bytes k(33, 0);
  std::memcpy(k.data(), "failure test key", 16);
  return k;
}();

// "access violation( c0000005 ) Address: " and a pointer's upper-case hex
// digits: eight in 32-bit code, sixteen in 64-bit code.
bool IsAccessViolationLine(const std::string& text) {
  const std::string prefix = "access violation( c0000005 ) Address: ";
  if (text.size() != prefix.size() + 2 * sizeof(void*) ||
      text.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (char c : text.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

class DllFailures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dll.loaded()); }

  // A successful encrypt/decrypt round trip, made to show the DLL works on.
  void ExpectWorks() {
    Bytes data(32, 0x44), iv(16);
    ASSERT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32), kSuccess);
    ASSERT_EQ(Call(dll.decrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32), kSuccess);
    EXPECT_EQ(data, Bytes(32, 0x44));
  }

  TestModule dll;
};

// Runs `f` on a thread started after the module was loaded.
void OnNewThread(const std::function<void()>& f) {
  std::thread(f).join();
}

TEST_F(DllFailures, ANullKeyFaultsInsideTheCallOnEveryThread) {
  ExpectWorks();  // the engine exists: the fault must leave it
  const std::uintptr_t library = dll.Library();
  auto null_key_call = [&] {
    Bytes data(32, 9), iv(16, 1);
    EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), nullptr, 32), Failure(ERR_FATAL));
    EXPECT_EQ(data, Bytes(32, 9));
    EXPECT_EQ(iv, Bytes(16, 1)) << "the key is counted before anything is written";
    EXPECT_TRUE(IsAccessViolationLine(dll.ErrorText())) << dll.ErrorText();
  };
  null_key_call();
  OnNewThread(null_key_call);
  EXPECT_EQ(dll.Library(), library);
  EXPECT_TRUE(dll.HasEngine());
  ExpectWorks();
}

// A thread that existed before the module was loaded gets no attach
// notification; its faults are caught all the same.
TEST(DllFailuresOnOldThreads, AThreadFromBeforeTheLoadIsCoveredToo) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Outcome outcome{};
  TestModule* module = nullptr;
  std::thread old_thread([&] {
    WaitForSingleObject(go, INFINITE);
    Bytes data(16), iv(16);
    outcome = Call(module->decrypt, data.data(), 4, 4, iv.data(), nullptr, 16);
  });
  {
    TestModule dll;
    ASSERT_TRUE(dll.loaded());
    module = &dll;
    SetEvent(go);
    old_thread.join();
    EXPECT_EQ(outcome, Failure(ERR_FATAL));
    EXPECT_TRUE(IsAccessViolationLine(dll.ErrorText())) << dll.ErrorText();
  }
  CloseHandle(go);
}

TEST_F(DllFailures, FaultsOnPointersTheBodiesDoNotProbe) {
  // decrypt does not probe its vector: a null one faults in the CBC pass.
  Bytes data(32, 5), iv(16, 0);
  EXPECT_EQ(Call(dll.decrypt, data.data(), 4, 4, nullptr, kKey.data(), 32), Failure(ERR_FATAL));
  EXPECT_EQ(data, Bytes(32, 5));
  EXPECT_TRUE(IsAccessViolationLine(dll.ErrorText())) << dll.ErrorText();
  EXPECT_TRUE(dll.engineKeyIsClear()) << "the interrupted call's key schedule must not linger";

  // encryptKeys writes its key buffer without a probe: a read-only one
  // faults after the vector was replaced.
  Pages key(33, PAGE_READONLY);
  EXPECT_EQ(Call(dll.encryptKeys, data.data(), 4, 4, iv.data(), key.data(), 32),
            Failure(ERR_FATAL));
  EXPECT_NE(iv, Bytes(16, 0)) << "the vector was already drawn";
  EXPECT_EQ(data, Bytes(32, 5));
  EXPECT_TRUE(IsAccessViolationLine(dll.ErrorText()));
  ExpectWorks();
}

// A noncontinuable fault inside a call is taken like any other: the guard
// resumes in its own frame and never asks the dispatcher to continue.
TEST_F(DllFailures, ANoncontinuableFaultEndsTheCall) {
  ExpectWorks();
  dll.raiseInCall(0xC0000420, EXCEPTION_NONCONTINUABLE);
  Bytes data(32, 6), iv(16);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32), Failure(ERR_FATAL));
  dll.raiseInCall(0, 0);
  EXPECT_EQ(dll.ErrorText().rfind("exception( c0000420 ) Address: ", 0), 0u) << dll.ErrorText();
  EXPECT_EQ(data, Bytes(32, 6));
  EXPECT_TRUE(dll.engineKeyIsClear());
  ExpectWorks();
}

// An exception the module does not take (an application code) is the
// host's: its handler around the call unwinds the call's frames. The call
// ends all the same: its engine goes back to the set, without the key
// schedule it had made, and its thread is no longer inside a call.
TEST_F(DllFailures, AnUnwindThroughACallGivesBackItsEngineWithoutItsKey) {
  ExpectWorks();
  dll.raiseInCall(0xE0000003, 0);
  Bytes data(32, 6), iv(16);
  DWORD code = 0;
  const bool returned =
      HostTry([&] { Call(dll.encrypt, data.data(), 4, 8, iv.data(), kKey.data(), 32); },
              AnyException, &code);
  dll.raiseInCall(0, 0);
  EXPECT_FALSE(returned);
  EXPECT_EQ(code, 0xE0000003u);
  EXPECT_TRUE(dll.engineKeyIsClear()) << "the interrupted call's key schedule is gone";
  EXPECT_EQ(dll.CountEngines().held, 0) << "its engine is back in the set";
  OnNewThread([&] { ExpectWorks(); });
  ExpectWorks();  // this thread is not inside a call any more
}

// A handler standing in for the host's own, registered after the module's.
int g_hostFaults = 0;
LONG CALLBACK HostFaultHandler(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
    return EXCEPTION_CONTINUE_SEARCH;
  ++g_hostFaults;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST_F(DllFailures, TheHostsOwnFaultsAreNotSwallowed) {
  Bytes data(16), iv(16);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), nullptr, 16), Failure(ERR_FATAL));
  PVOID host = AddVectoredExceptionHandler(0, HostFaultHandler);
  g_hostFaults = 0;
  RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
  OnNewThread([] { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); });
  RemoveVectoredExceptionHandler(host);
  EXPECT_EQ(g_hostFaults, 2);
}

// Out of memory at each of the module's allocation points.
TEST_F(DllFailures, OutOfMemoryCreatingTheEngineDiscardsTheLibraryObject) {
  ASSERT_FALSE(dll.HasEngine());
  dll.failAllocations(0, 1);
  Bytes data(32, 3), iv(16, 0);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32), Failure(ERR_FATAL));
  EXPECT_EQ(dll.ErrorText(), "bad allocation");
  EXPECT_EQ(dll.Library(), 0u);
  EXPECT_EQ(data, Bytes(32, 3));
  EXPECT_NE(iv, Bytes(16, 0)) << "the vector is drawn before the engine is created";
  ExpectWorks();
  EXPECT_NE(dll.Library(), 0u);
  EXPECT_EQ(dll.ErrorText(), "bad allocation") << "a success leaves the text";
}

TEST_F(DllFailures, OutOfMemoryCreatingTheLibraryObject) {
  dll.failAllocations(0, 1);
  Bytes data(32, 3), iv(16, 0);
  ASSERT_EQ(Call(dll.decrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32), Failure(ERR_FATAL));
  ASSERT_EQ(dll.Library(), 0u);  // engine creation failed: no library object now

  dll.failAllocations(0, 1);  // now the library object's own allocation
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32), Failure(ERR_FATAL));
  EXPECT_EQ(dll.ErrorText(), "bad allocation");
  EXPECT_EQ(dll.Library(), 0u);
  EXPECT_EQ(iv, Bytes(16, 0)) << "nothing is drawn before the library object exists";
  ExpectWorks();
}

TEST_F(DllFailures, OutOfMemoryBuildingAParameterReport) {
  ExpectWorks();
  dll.setGeneratorMissing(1);
  Bytes data(32, 3), iv(16, 0);
  // The report's first allocation fails and is caught; a fresh one is made.
  dll.failAllocations(0, 1);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32),
            Failure(ERR_INVALID_PARAMETER));
  EXPECT_EQ(dll.ErrorText(), "0 : 0");
  // Both fail: the call fails as out of memory.
  dll.failAllocations(0, 2);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32), Failure(ERR_FATAL));
  EXPECT_EQ(dll.ErrorText(), "bad allocation");
  EXPECT_EQ(dll.Library(), 0u);
  dll.setGeneratorMissing(0);
  ExpectWorks();
}

TEST_F(DllFailures, ARandomSourceThatCannotBeFoundIsAParameterFailure) {
  ExpectWorks();
  const std::uintptr_t library = dll.Library();
  dll.setGeneratorMissing(1);
  Bytes data(32, 3), iv(16, 0);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32),
            Failure(ERR_INVALID_PARAMETER));
  EXPECT_EQ(dll.ErrorText(), "0 : 0");
  EXPECT_EQ(iv, Bytes(16, 0)) << "the first draw failed";
  EXPECT_EQ(data, Bytes(32, 3));
  EXPECT_EQ(dll.Library(), library);
  EXPECT_TRUE(dll.HasEngine());
  dll.setGeneratorMissing(0);
  ExpectWorks();
}

TEST_F(DllFailures, AFailedRandomDrawFailsTheCallAndWritesNoText) {
  Bytes data(32, 3), iv(16, 0), key(33, 0);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, nullptr, kKey.data(), 32),
            Failure(ERR_NOT_READABLE));
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), nullptr, 32), Failure(ERR_FATAL));
  const std::string text = dll.ErrorText();
  dll.setGeneratorFails(1);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), kKey.data(), 32), Failure(ERR_FATAL));
  EXPECT_EQ(Call(dll.encryptKeys, data.data(), 4, 4, iv.data(), key.data(), 32),
            Failure(ERR_FATAL));
  EXPECT_EQ(data, Bytes(32, 3)) << "never encrypted under a vector that is not random";
  EXPECT_EQ(dll.ErrorText(), text);
  dll.setGeneratorFails(0);
  ExpectWorks();
}

// Only caught failures write the text; body checks and successes leave it,
// and so do thread attach and detach.
TEST_F(DllFailures, TheTextChangesOnlyWithACaughtFailure) {
  EXPECT_TRUE(dll.ErrorTextIsClear());
  Bytes data(32), iv(16);
  EXPECT_EQ(Call(dll.encrypt, data.data(), 5, 4, iv.data(), kKey.data(), 32),
            Failure(ERR_BAD_BLOCK_SIZE));
  ExpectWorks();
  EXPECT_TRUE(dll.ErrorTextIsClear());
  EXPECT_EQ(Call(dll.decrypt, data.data(), 4, 4, nullptr, kKey.data(), 32), Failure(ERR_FATAL));
  const std::string fault_text = dll.ErrorText();
  EXPECT_TRUE(IsAccessViolationLine(fault_text));
  EXPECT_EQ(Call(dll.decrypt, data.data(), 4, 4, iv.data(), kKey.data(), 31),
            Failure(ERR_BAD_CIPHER_LENGTH));
  ExpectWorks();
  OnNewThread([] {});
  EXPECT_EQ(dll.ErrorText(), fault_text);
}

}  // namespace
}  // namespace zel_test
