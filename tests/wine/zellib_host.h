// What a host program does with ZelLib.dll, for the tests under Wine: load
// it at run time, resolve its calls, and call them with a sentinel in the
// last-error slot so that a stale code cannot pass for the call's own.
#ifndef ZELLIB_TESTS_ZELLIB_HOST_H
#define ZELLIB_TESTS_ZELLIB_HOST_H

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/ZelLib.h"
#include "testbuild/test_hooks.h"

namespace zel_test {

using CipherCall = int(__stdcall*)(unsigned char*, int, int, unsigned char*, char*, unsigned int);

constexpr DWORD kSentinel = 0x0BADC0DE;

// Result and last-error code of one call.
struct Outcome {
  int result;
  DWORD code;
  bool operator==(const Outcome& o) const { return result == o.result && code == o.code; }
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{result " << o.result << ", code 0x" << std::hex << o.code << std::dec << "}";
}

inline Outcome Call(CipherCall fn, void* data, int nb, int nk, void* iv, const void* key,
                    unsigned int length) {
  SetLastError(kSentinel);
  const int r = fn(static_cast<unsigned char*>(data), nb, nk, static_cast<unsigned char*>(iv),
                   static_cast<char*>(const_cast<void*>(key)), length);
  return {r, GetLastError()};
}

constexpr Outcome kSuccess{1, 0};
inline Outcome Failure(DWORD code) {
  return {0, code};
}

// A loaded module and its calls; unloads when it goes.
class Module {
 public:
  explicit Module(const char* name) : handle_(LoadLibraryA(name)) {
    if (handle_ == nullptr) return;
    encrypt = Resolve<CipherCall>("encrypt");
    encryptKeys = Resolve<CipherCall>("encryptKeys");
    decrypt = Resolve<CipherCall>("decrypt");
  }
  ~Module() {
    if (handle_ != nullptr) FreeLibrary(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  HMODULE handle() const { return handle_; }

  template <class Fn>
  Fn Resolve(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
  }
  template <class Fn>
  Fn ResolveOrdinal(WORD ordinal) const {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(handle_, MAKEINTRESOURCEA(ordinal))));
  }

  CipherCall encrypt = nullptr;
  CipherCall encryptKeys = nullptr;
  CipherCall decrypt = nullptr;

 private:
  HMODULE handle_;
};

// The test build, with its inspection and injection hooks.
class TestModule : public Module {
 public:
  TestModule() : Module("ZelLibTest.dll") {
    if (!loaded()) return;
    errorText = Resolve<decltype(errorText)>("zelTestErrorText");
    libraryState = Resolve<decltype(libraryState)>("zelTestLibraryState");
    engineKeyIsClear = Resolve<decltype(engineKeyIsClear)>("zelTestEngineKeyIsClear");
    queueRandomWords = Resolve<decltype(queueRandomWords)>("zelTestQueueRandomWords");
    setGeneratorFails = Resolve<decltype(setGeneratorFails)>("zelTestSetGeneratorFails");
    setGeneratorMissing = Resolve<decltype(setGeneratorMissing)>("zelTestSetGeneratorMissing");
    failAllocations = Resolve<decltype(failAllocations)>("zelTestFailAllocations");
    watchEngineFrees = Resolve<decltype(watchEngineFrees)>("zelTestWatchEngineFrees");
    engineFrees = Resolve<decltype(engineFrees)>("zelTestEngineFrees");
    stackNeeds = Resolve<decltype(stackNeeds)>("zelTestStackNeeds");
    raiseInCall = Resolve<decltype(raiseInCall)>("zelTestRaiseInCall");
    burnStack = Resolve<decltype(burnStack)>("zelTestBurnStack");
    burnSkipsFurtherDown = Resolve<decltype(burnSkipsFurtherDown)>("zelTestBurnSkipsFurtherDown");
    selectCipherPath = Resolve<decltype(selectCipherPath)>("zelTestSelectCipherPath");
    engineCount = Resolve<decltype(engineCount)>("zelTestEngineCount");
    engineRecord = Resolve<decltype(engineRecord)>("zelTestEngineRecord");
    threadSwitches = Resolve<decltype(threadSwitches)>("zelTestThreadSwitches");
  }

  std::string ErrorText() const {
    char text[1025];
    errorText(text);
    return std::string(text);
  }
  // All 1,025 bytes of the buffer are zero.
  bool ErrorTextIsClear() const {
    char text[1025];
    errorText(text);
    for (char c : text)
      if (c != 0) return false;
    return true;
  }
  // The engine set as zelTestEngineCount counts it.
  struct Engines {
    int records, engines, held;
  };
  Engines CountEngines() const {
    Engines e{};
    engineCount(&e.records, &e.engines, &e.held);
    return e;
  }
  std::uintptr_t Library() const {
    int engine;
    return libraryState(&engine);
  }
  bool HasEngine() const {
    int engine;
    libraryState(&engine);
    return engine != 0;
  }

  decltype(&zelTestErrorText) errorText = nullptr;
  decltype(&zelTestLibraryState) libraryState = nullptr;
  decltype(&zelTestEngineKeyIsClear) engineKeyIsClear = nullptr;
  decltype(&zelTestQueueRandomWords) queueRandomWords = nullptr;
  decltype(&zelTestSetGeneratorFails) setGeneratorFails = nullptr;
  decltype(&zelTestSetGeneratorMissing) setGeneratorMissing = nullptr;
  decltype(&zelTestFailAllocations) failAllocations = nullptr;
  decltype(&zelTestWatchEngineFrees) watchEngineFrees = nullptr;
  decltype(&zelTestEngineFrees) engineFrees = nullptr;
  decltype(&zelTestStackNeeds) stackNeeds = nullptr;
  decltype(&zelTestRaiseInCall) raiseInCall = nullptr;
  decltype(&zelTestBurnStack) burnStack = nullptr;
  decltype(&zelTestBurnSkipsFurtherDown) burnSkipsFurtherDown = nullptr;
  decltype(&zelTestSelectCipherPath) selectCipherPath = nullptr;
  decltype(&zelTestEngineCount) engineCount = nullptr;
  decltype(&zelTestEngineRecord) engineRecord = nullptr;
  decltype(&zelTestThreadSwitches) threadSwitches = nullptr;
};

// The engine's tiers a test build can run, as zelTestSelectCipherPath
// numbers them (zel::CipherPath): the product's tiers (kHardware is
// aes-ni, the AES instructions on XMM registers; where a test takes the
// product DLL for it, the tier the product chose) and the table path.
enum class EnginePath {
  kTable = 0,
  kHardware = 1,
  kYmm = 2,
  kZmm = 3,
  kVperm = 4,
  kBitsliced = 5,
  kZmmWithoutVbmi = 6,
  kVpermWithoutSse41 = 7
};

// The tier's name as ZELLIB_MAX_TIER names it, "table" for the table path.
inline const char* TierName(EnginePath path) {
  switch (path) {
    case EnginePath::kHardware:
      return "aes-ni";
    case EnginePath::kYmm:
      return "vaes-ymm";
    case EnginePath::kZmm:
      return "vaes-zmm";
    case EnginePath::kVperm:
      return "ssse3";
    case EnginePath::kVpermWithoutSse41:
      return "ssse3-without-sse41";
    case EnginePath::kBitsliced:
      return "bitsliced";
    case EnginePath::kZmmWithoutVbmi:
      return "vaes-zmm-without-vbmi";
    case EnginePath::kTable:
      break;
  }
  return "table";
}

inline std::string PathName(EnginePath path) {
  return path == EnginePath::kTable ? "table path" : std::string(TierName(path)) + " tier";
}

// Every tier, the product's order, the lesser rows (zel::CipherPath), then
// the table path.
inline std::vector<EnginePath> AllPaths() {
  return {EnginePath::kZmm,
          EnginePath::kYmm,
          EnginePath::kHardware,
          EnginePath::kVperm,
          EnginePath::kBitsliced,
          EnginePath::kZmmWithoutVbmi,
          EnginePath::kVpermWithoutSse41,
          EnginePath::kTable};
}
// The processor or the system may lack a tier: a test skips those it
// cannot select, and runs the others. The bitsliced tier and the table
// path run everywhere.
inline bool ProcessorMayLack(EnginePath path) {
  return path != EnginePath::kTable && path != EnginePath::kBitsliced;
}

// The test build with `path` selected.
class TestModuleOnPath : public TestModule {
 public:
  explicit TestModuleOnPath(EnginePath path) {
    selected_ = loaded() && selectCipherPath(int(path)) == 1;
  }
  bool selected() const { return selected_; }

 private:
  bool selected_ = false;
};

// Memory with a chosen protection, from VirtualAlloc; `bytes` is placed so
// that it ends exactly at the end of its last page, and the page after it
// (if `fence`) is inaccessible.
class Pages {
 public:
  Pages(std::size_t bytes, DWORD protect, bool fence = false) {
    const std::size_t page = 4096;
    const std::size_t span = (bytes + page - 1) / page * page;
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, span + (fence ? page : 0), MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(base_, span, MEM_COMMIT, PAGE_READWRITE);
    data_ = base_ + (span - bytes);
    DWORD old;
    if (protect != PAGE_READWRITE) VirtualProtect(base_, span, protect, &old);
  }
  ~Pages() { VirtualFree(base_, 0, MEM_RELEASE); }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  unsigned char* data() const { return data_; }
  // Changes the protection of the whole committed span.
  void Protect(DWORD protect) {
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(data_, &info, sizeof info);
    DWORD old;
    VirtualProtect(info.BaseAddress, info.RegionSize, protect, &old);
  }

 private:
  unsigned char* base_;
  unsigned char* data_;
};

// An address in no mapping: reserved, then released.
inline unsigned char* UnmappedAddress() {
  void* p = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
  VirtualFree(p, 0, MEM_RELEASE);
  return static_cast<unsigned char*>(p);
}

}  // namespace zel_test

#endif  // ZELLIB_TESTS_ZELLIB_HOST_H
