// ZelLib.dll through its exports, as a host sees it: the ABI, the checks in
// their order with their codes, the buffer probes, round trips for all nine
// sizes, and the published vectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/host/thread_stack.h"
#include "tests/vectors/argument_cases.h"
#include "tests/vectors/cbc_cases.h"
#include "tests/wine/checked_call.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

// A key as the calls read it: its bytes, then a terminating zero.
Bytes KeyString(Bytes key) {
  key.push_back(0);
  return key;
}

Bytes TextKey(const std::string& text) {
  return KeyString(Bytes(text.begin(), text.end()));
}

class DllCalls : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dll.loaded()) << "ZelLib.dll did not load"; }
  Module dll{"ZelLib.dll"};
};

TEST_F(DllCalls, ResolvesTheSameCallsByNameAndByOrdinal) {
  EXPECT_NE(dll.decrypt, nullptr);
  EXPECT_EQ(dll.ResolveOrdinal<CipherCall>(1), dll.decrypt);
  EXPECT_EQ(dll.ResolveOrdinal<CipherCall>(2), dll.encrypt);
  EXPECT_EQ(dll.ResolveOrdinal<CipherCall>(3), dll.encryptKeys);
  EXPECT_EQ(dll.Resolve<CipherCall>("_encrypt@24"), nullptr) << "names must be undecorated";
}

// The calling convention, as the caller sees it after the call: on x86 the
// callee removes its 24 bytes of arguments (stdcall), on x86-64 the stack
// pointer is where it was; on both the registers the convention leaves the
// callee to keep hold the caller's values, whether the call succeeds, is
// rejected, or faults inside (a null key: the guard's landing point returns).
TEST_F(DllCalls, EveryCallLeavesTheCallersStackAndRegistersAsTheyWere) {
  Bytes data(32, 1), iv(16, 0), key = TextKey("calling convention key");
  for (CipherCall fn : {dll.encrypt, dll.encryptKeys, dll.decrypt}) {
    Bytes fresh(33, 0);
    const void* good_key = fn == dll.encryptKeys ? fresh.data() : key.data();
    const struct {
      const char* what;
      int nb;
      const void* key;
    } cases[] = {{"accepted", 4, good_key}, {"rejected", 5, good_key}, {"faulting", 4, nullptr}};
    for (const auto& c : cases) {
      const CallerState after = CheckCall(fn, data.data(), c.nb, 4, iv.data(), c.key, 32);
      EXPECT_EQ(after.stack_moved, 0) << c.what;
      EXPECT_EQ(after.changed, 0u) << c.what << ": callee-kept registers changed (bits)";
    }
  }
}

TEST_F(DllCalls, ChecksArgumentsInOrderWithTheirCodes) {
  for (const ArgumentCase& c : kArgumentCases) {
    SCOPED_TRACE(std::string(Name(c.op)) + ": " + c.what);
    Bytes data(64, 0x5A), iv(32, 0x11), key(64, 0);
    std::copy(c.key.begin(), c.key.end(), key.begin());
    const Bytes data_before = data, iv_before = iv, key_before = key;
    CipherCall fn = c.op == Op::kEncrypt       ? dll.encrypt
                    : c.op == Op::kEncryptKeys ? dll.encryptKeys
                                               : dll.decrypt;
    const Outcome got = Call(fn, data.data(), c.nb, c.nk, iv.data(), key.data(), c.length);
    if (c.expected == 0) {
      EXPECT_EQ(got, kSuccess);
      continue;
    }
    EXPECT_EQ(got, Failure(c.expected));
    EXPECT_EQ(data, data_before);
    EXPECT_EQ(iv, iv_before) << "a rejected call writes no vector";
    EXPECT_EQ(key, key_before) << "a rejected call writes no key";
  }
}

// Probes of the vector (encrypt, encryptKeys) and of the data (all three).
TEST_F(DllCalls, VectorThatCannotBeReadOrWrittenIsRefusedBeforeAnythingChanges) {
  Bytes data(32, 7);
  const Bytes before = data;
  const Bytes key = TextKey("probe key");
  Pages read_only(16, PAGE_READONLY), guarded(16, PAGE_READWRITE | PAGE_GUARD);
  Pages execute_only(16, PAGE_EXECUTE);
  Bytes zero_key(33, 0);
  struct {
    const char* what;
    CipherCall fn;
    void* iv;
    const void* key;
    DWORD code;
  } cases[] = {
      {"null", dll.encrypt, nullptr, key.data(), ERR_NOT_READABLE},
      {"unmapped", dll.encryptKeys, UnmappedAddress(), zero_key.data(), ERR_NOT_READABLE},
      {"guard page", dll.encrypt, guarded.data(), key.data(), ERR_NOT_READABLE},
      {"read-only", dll.encrypt, read_only.data(), key.data(), ERR_NOT_WRITABLE},
      {"read-only", dll.encryptKeys, read_only.data(), zero_key.data(), ERR_NOT_WRITABLE},
      // x86 pages cannot be executable without being readable.
      {"execute-only", dll.encrypt, execute_only.data(), key.data(), ERR_NOT_WRITABLE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.fn, data.data(), 4, 4, c.iv, c.key, 32), Failure(c.code)) << c.what;
    EXPECT_EQ(data, before) << c.what;
  }
  EXPECT_EQ(zero_key, Bytes(33, 0)) << "no key drawn after a refused vector";
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(guarded.data(), &info, sizeof info);
  EXPECT_TRUE(info.Protect & PAGE_GUARD) << "the probe must not touch the guard page";
}

TEST_F(DllCalls, DataThatCannotBeReadOrWrittenIsRefusedAfterTheVectorWasDrawn) {
  const Bytes key = TextKey("probe key");
  // The first call of a process loads the generator's DLL and makes the
  // engine, which may be placed at the address UnmappedAddress() has just
  // freed: one call first, so that the table's calls find it still free.
  Bytes warm(32, 1), warm_iv(16);
  ASSERT_EQ(Call(dll.encrypt, warm.data(), 4, 4, warm_iv.data(), key.data(), 32), kSuccess);
  Pages read_only(64, PAGE_READONLY), execute_only(32, PAGE_EXECUTE);
  Pages short_by_one(31, PAGE_READWRITE, /*fence=*/true);  // 31 bytes, then a no-access page
  Pages exact(32, PAGE_READWRITE, /*fence=*/true);
  struct {
    const char* what;
    CipherCall fn;
    unsigned char* data;
    DWORD code;
  } cases[] = {
      {"null", dll.encrypt, nullptr, ERR_NOT_READABLE},
      {"unmapped", dll.decrypt, UnmappedAddress(), ERR_NOT_READABLE},
      {"one byte short of the length", dll.encrypt, short_by_one.data(), ERR_NOT_READABLE},
      {"read-only", dll.encrypt, read_only.data(), ERR_NOT_WRITABLE},
      {"read-only", dll.decrypt, read_only.data(), ERR_NOT_WRITABLE},
      {"execute-only", dll.decrypt, execute_only.data(), ERR_NOT_WRITABLE},
  };
  for (const auto& c : cases) {
    Bytes iv(16, 0x33);
    EXPECT_EQ(Call(c.fn, c.data, 4, 4, iv.data(), key.data(), 32), Failure(c.code)) << c.what;
    if (c.fn == dll.encrypt) {
      EXPECT_NE(iv, Bytes(16, 0x33)) << c.what << ": the vector is already drawn";
    } else {
      EXPECT_EQ(iv, Bytes(16, 0x33)) << c.what << ": decrypt only reads it";
    }
  }
  for (int i = 0; i < 64; ++i) ASSERT_EQ(read_only.data()[i], 0);

  Bytes iv(16);
  std::fill(exact.data(), exact.data() + 32, 0x42);
  EXPECT_EQ(Call(dll.encrypt, exact.data(), 4, 4, iv.data(), key.data(), 32), kSuccess)
      << "a buffer that ends exactly at the fence is whole";
}

// The vector's probe and the data's share one query when both lie in one
// region; a data buffer that reaches past that region, or a region the host
// re-protected since the last call, must still give its own code. Three
// pages: two read-write, then one whose protection each case sets.
TEST_F(DllCalls, VectorAndDataNearEachOtherAreEachProbedForWhatTheyNeed) {
  const Bytes key = TextKey("one region");
  Pages pages(3 * 4096, PAGE_READWRITE);
  unsigned char* const base = pages.data();
  unsigned char* const third = base + 2 * 4096;
  struct {
    const char* what;
    DWORD third_page;
    unsigned char* iv;
    unsigned char* data;
    DWORD code;
  } cases[] = {
      {"both in one read-write region", PAGE_READWRITE, base + 16, base + 32, 0},
      {"data reaching into a read-only page", PAGE_READONLY, base + 16, third - 32,
       ERR_NOT_WRITABLE},
      {"data in a read-only page", PAGE_READONLY, base + 16, third + 64, ERR_NOT_WRITABLE},
      {"data reaching into a guard page", PAGE_READWRITE | PAGE_GUARD, base + 16, third - 32,
       ERR_NOT_READABLE},
      {"vector in a read-only page, data before it", PAGE_READONLY, third + 16, base + 32,
       ERR_NOT_WRITABLE},
      // The same layout as the first case, the region re-protected since.
      {"both where the previous call found them writable", PAGE_READWRITE, base + 16, base + 32, 0},
  };
  for (const auto& c : cases) {
    std::fill(c.data, c.data + 64, 0x3C);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(third, 4096, c.third_page, &old)) << c.what;
    for (CipherCall fn : {dll.encrypt, dll.decrypt}) {
      if (fn == dll.decrypt && c.iv >= third) continue;  // decrypt only reads the vector
      EXPECT_EQ(Call(fn, c.data, 4, 4, c.iv, key.data(), 64),
                c.code == 0 ? kSuccess : Failure(c.code))
          << c.what;
    }
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(third, &info, sizeof info);
    EXPECT_EQ(info.Protect, c.third_page) << c.what << ": the probes changed the page";
    VirtualProtect(third, 4096, PAGE_READWRITE, &old);
    if (c.code == 0) {
      EXPECT_EQ(Bytes(c.data, c.data + 64), Bytes(64, 0x3C)) << c.what << ": no round trip";
    } else {
      for (int i = 0; i < 64; ++i) ASSERT_EQ(c.data[i], 0x3C) << c.what << ": data written";
    }
  }
  // The last case again with its pages made read-only between two calls: no
  // call remembers what an earlier one found.
  DWORD old;
  VirtualProtect(base, 4096, PAGE_READONLY, &old);
  EXPECT_EQ(Call(dll.encrypt, base + 32, 4, 4, base + 16, key.data(), 64),
            Failure(ERR_NOT_WRITABLE));
  VirtualProtect(base, 4096, PAGE_READWRITE, &old);
  EXPECT_EQ(Call(dll.encrypt, base + 32, 4, 4, base + 16, key.data(), 64), kSuccess);
}

// Buffers on the calling thread's own live stack are probed like any other:
// a page of the caller's frame that the host made a guard page or read-only
// gives the code of any such page, is left as it was, and nothing in it is
// written.
TEST_F(DllCalls, GuardAndReadOnlyPagesInTheCallersOwnStackAreRefused) {
  const Bytes key = TextKey("stack pages");
  struct {
    const char* what;
    CipherCall fn;
    DWORD protect;
    bool vector_there;  // else the data is there
    DWORD code;
  } cases[] = {
      {"encrypt, vector on a guard page", dll.encrypt, PAGE_READWRITE | PAGE_GUARD, true,
       ERR_NOT_READABLE},
      {"encrypt, data on a guard page", dll.encrypt, PAGE_READWRITE | PAGE_GUARD, false,
       ERR_NOT_READABLE},
      {"decrypt, data on a guard page", dll.decrypt, PAGE_READWRITE | PAGE_GUARD, false,
       ERR_NOT_READABLE},
      {"encrypt, vector read-only", dll.encrypt, PAGE_READONLY, true, ERR_NOT_WRITABLE},
      {"encryptKeys, data read-only", dll.encryptKeys, PAGE_READONLY, false, ERR_NOT_WRITABLE},
      {"decrypt, data read-only", dll.decrypt, PAGE_READONLY, false, ERR_NOT_WRITABLE},
  };
  for (const auto& c : cases) {
    Outcome got{};
    DWORD after = 0;
    bool unchanged = false;
    ASSERT_TRUE(RunOnThread([&] {
      // Pages of this frame: the one in the middle gets the protection.
      alignas(16) volatile unsigned char frame[4 * 4096];
      unsigned char* area = const_cast<unsigned char*>(frame);
      unsigned char* page = reinterpret_cast<unsigned char*>(
          (reinterpret_cast<std::uintptr_t>(area) + 4095) / 4096 * 4096 + 4096);
      unsigned char* other = page - 256;  // below: a read-write page of the same frame
      std::fill(area, area + sizeof frame, 0x6B);
      Bytes fresh = Bytes(33, 0);
      DWORD old;
      VirtualProtect(page, 4096, c.protect, &old);
      unsigned char* iv = c.vector_there ? page : other;
      unsigned char* data = c.vector_there ? other + 64 : page;
      const void* k = c.fn == dll.encryptKeys ? fresh.data() : key.data();
      got = Call(c.fn, data, 4, 4, iv, k, 64);
      MEMORY_BASIC_INFORMATION info;
      VirtualQuery(page, &info, sizeof info);
      after = info.Protect;
      VirtualProtect(page, 4096, PAGE_READWRITE, &old);
      unchanged = std::all_of(page, page + 4096, [](unsigned char b) { return b == 0x6B; });
    }));
    EXPECT_EQ(got, Failure(c.code)) << c.what;
    EXPECT_EQ(after, c.protect) << c.what << ": the page's protection changed";
    EXPECT_TRUE(unchanged) << c.what << ": the page was written";
  }
}

TEST_F(DllCalls, DecryptOnlyReadsTheVector) {
  Pages iv(16, PAGE_READONLY);
  Bytes data(16, 0), key = TextKey("read-only vector");
  EXPECT_EQ(Call(dll.decrypt, data.data(), 4, 4, iv.data(), key.data(), 16), kSuccess);
}

// The key is its first 4 * Nk bytes whatever the string's length: here the
// 10 characters, the terminating zero and the 5 bytes after it.
TEST_F(DllCalls, KeyIsTheFirst4NkBytesNotTheString) {
  Bytes key = FromHex("30313233343536373839 00 aaaaaaaaaa 00"), iv(16);
  Bytes data(48, 0x61);
  const Bytes plain = data;
  ASSERT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), key.data(), 48), kSuccess);

  Bytes other = key;
  other[15] ^= 1;  // a key byte after the terminator
  Bytes copy = data;
  ASSERT_EQ(Call(dll.decrypt, copy.data(), 4, 4, iv.data(), other.data(), 48), kSuccess);
  EXPECT_NE(copy, plain);

  Bytes longer = key;
  longer.insert(longer.end() - 1, 0x77);  // bytes past the key do not count
  ASSERT_EQ(Call(dll.decrypt, data.data(), 4, 4, iv.data(), longer.data(), 48), kSuccess);
  EXPECT_EQ(data, plain);
}

// The cipher tests through the DLL run on every engine tier: the product
// DLL (the widest tier it found, or the one ZELLIB_MAX_TIER allows), and
// the test build, made from the same objects, on each tier and on the
// table path. A tier the processor or system lacks is skipped.
struct DllUnderTest {
  bool product;
  EnginePath path;  // the test build's, unless product
};

class DllCipher : public ::testing::TestWithParam<DllUnderTest> {
 protected:
  void SetUp() override {
    if (GetParam().product) {
      product_ = std::make_unique<Module>("ZelLib.dll");
      dll_ = product_.get();
    } else {
      test_ = std::make_unique<TestModuleOnPath>(GetParam().path);
      if (!test_->selected() && ProcessorMayLack(GetParam().path))
        GTEST_SKIP() << PathName(GetParam().path) << " not on this processor or system";
      ASSERT_TRUE(test_->selected());
      dll_ = test_.get();
    }
    ASSERT_TRUE(dll_->loaded());
  }
  const Module& dll() const { return *dll_; }

 private:
  std::unique_ptr<Module> product_;
  std::unique_ptr<TestModuleOnPath> test_;
  const Module* dll_ = nullptr;
};

// The tier's name as a test name: "AesNi", "VaesZmm", ... "Table".
std::string PathParamName(EnginePath path) {
  std::string name;
  bool word_start = true;
  for (const char* c = TierName(path); *c != 0; ++c) {
    if (*c == '-') {
      word_start = true;
      continue;
    }
    name += word_start ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
    word_start = false;
  }
  return name;
}

std::string DllParamName(const ::testing::TestParamInfo<DllUnderTest>& info) {
  return info.param.product ? "ProductDll" : PathParamName(info.param.path);
}

std::string PathInfoName(const ::testing::TestParamInfo<EnginePath>& info) {
  return PathParamName(info.param);
}

std::vector<DllUnderTest> DllsUnderTest() {
  std::vector<DllUnderTest> dlls{{true, EnginePath::kHardware}};
  for (EnginePath path : AllPaths()) dlls.push_back({false, path});
  return dlls;
}

TEST_P(DllCipher, RoundTripsAllNineSizesThroughBothEncryptCalls) {
  std::mt19937 rng(42);
  for (int nb : {4, 6, 8}) {
    for (int nk : {4, 6, 8}) {
      SCOPED_TRACE("Nb " + std::to_string(nb) + " Nk " + std::to_string(nk));
      Bytes plain(std::size_t(4 * nb * 5));
      for (auto& b : plain) b = std::uint8_t(rng());
      Bytes key = TextKey("a caller's own key");
      key.resize(33, 0);

      Bytes data = plain, iv(std::size_t(4 * nb), 0);
      ASSERT_EQ(
          Call(dll().encrypt, data.data(), nb, nk, iv.data(), key.data(), unsigned(data.size())),
          kSuccess);
      EXPECT_NE(data, plain);
      EXPECT_NE(iv, Bytes(iv.size(), 0)) << "a fresh random vector is handed back";
      ASSERT_EQ(
          Call(dll().decrypt, data.data(), nb, nk, iv.data(), key.data(), unsigned(data.size())),
          kSuccess);
      EXPECT_EQ(data, plain);

      Bytes fresh(std::size_t(4 * nk) + 1, 0);  // zero-filled, one zero byte kept after the key
      ASSERT_EQ(Call(dll().encryptKeys, data.data(), nb, nk, iv.data(), fresh.data(),
                     unsigned(data.size())),
                kSuccess);
      EXPECT_NE(Bytes(fresh.begin(), fresh.end() - 1), Bytes(std::size_t(4 * nk), 0));
      ASSERT_EQ(
          Call(dll().decrypt, data.data(), nb, nk, iv.data(), fresh.data(), unsigned(data.size())),
          kSuccess);
      EXPECT_EQ(data, plain);
    }
  }
}

TEST_F(DllCalls, EncryptDrawsADifferentVectorEveryCall) {
  Bytes key = TextKey("same key"), a(16), b(16);
  Bytes d1(16, 0), d2(16, 0);
  ASSERT_EQ(Call(dll.encrypt, d1.data(), 4, 4, a.data(), key.data(), 16), kSuccess);
  ASSERT_EQ(Call(dll.encrypt, d2.data(), 4, 4, b.data(), key.data(), 16), kSuccess);
  EXPECT_NE(a, b);
  EXPECT_NE(d1, d2);
}

// The published vectors, decrypted.
TEST_P(DllCipher, DecryptsThePublishedVectors) {
  for (const CbcCase& c : AllCbcCases()) {
    Bytes data = c.ciphertext, key = KeyString(c.key), iv = c.iv;
    EXPECT_EQ(
        Call(dll().decrypt, data.data(), c.nb, c.nk, iv.data(), key.data(), unsigned(data.size())),
        kSuccess)
        << c.name;
    EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, DllCipher, ::testing::ValuesIn(DllsUnderTest()), DllParamName);

// The same vectors encrypted, through the test build on each path with the
// vector's words queued as the "random" draws: the call must hand back that
// vector and the published ciphertext.
class DllKnownAnswers : public ::testing::TestWithParam<EnginePath> {};

TEST_P(DllKnownAnswers, EncryptsThePublishedVectorsWithAGivenVector) {
  TestModuleOnPath dll(GetParam());
  if (!dll.selected() && ProcessorMayLack(GetParam()))
    GTEST_SKIP() << PathName(GetParam()) << " not on this processor or system";
  ASSERT_TRUE(dll.selected());
  for (const CbcCase& c : AllCbcCases()) {
    std::uint32_t words[8];
    for (int i = 0; i < c.nb; ++i)
      words[i] = std::uint32_t(c.iv[4 * i]) | std::uint32_t(c.iv[4 * i + 1]) << 8 |
                 std::uint32_t(c.iv[4 * i + 2]) << 16 | std::uint32_t(c.iv[4 * i + 3]) << 24;
    dll.queueRandomWords(words, c.nb);
    Bytes data = c.plaintext, key = KeyString(c.key), iv(c.iv.size(), 0xEE);
    EXPECT_EQ(
        Call(dll.encrypt, data.data(), c.nb, c.nk, iv.data(), key.data(), unsigned(data.size())),
        kSuccess)
        << c.name;
    EXPECT_EQ(ToHex(iv), ToHex(c.iv)) << c.name;
    EXPECT_EQ(ToHex(data), ToHex(c.ciphertext)) << c.name;
  }
}

// encryptKeys writes the vector words, then the key words, each low byte
// first, and encrypts under that key.
TEST_P(DllKnownAnswers, EncryptKeysUsesTheWordsItHandsBack) {
  TestModuleOnPath dll(GetParam());
  if (!dll.selected() && ProcessorMayLack(GetParam()))
    GTEST_SKIP() << PathName(GetParam()) << " not on this processor or system";
  ASSERT_TRUE(dll.selected());
  const std::uint32_t words[8] = {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                                  0x16157e2b, 0xa6d2ae28, 0x8815f7ab, 0x3c4fcf09};
  dll.queueRandomWords(words, 8);
  const CbcVector& f21 = kSp80038aCbc[0];
  Bytes data = FromHex(f21.plaintext), iv(16), key(17, 0);
  ASSERT_EQ(Call(dll.encryptKeys, data.data(), 4, 4, iv.data(), key.data(), 64), kSuccess);
  EXPECT_EQ(ToHex(iv), f21.iv);
  EXPECT_EQ(ToHex(key.data(), 16), f21.key);
  EXPECT_EQ(ToHex(data), ToHex(FromHex(f21.ciphertext)));
}

INSTANTIATE_TEST_SUITE_P(EveryPath, DllKnownAnswers, ::testing::ValuesIn(AllPaths()), PathInfoName);

// The key's length is counted in characters of the ANSI code page of the
// process at load: 32 double-byte characters are 32 characters in code
// page 932 and 64 in a single-byte code page. ZELLIB_EXPECT_ACP names the
// code page the run was started for, so a run in the wrong locale fails.
TEST_F(DllCalls, KeyLengthCountsCharactersOfTheAnsiCodePage) {
  if (const char* expected = std::getenv("ZELLIB_EXPECT_ACP")) {
    ASSERT_EQ(GetACP(), UINT(std::atoi(expected)));
  }
  const bool double_byte = GetACP() == 932;
  auto hiragana = [](int n) {  // "あ" in Shift_JIS is 82 a0
    Bytes s;
    for (int i = 0; i < n; ++i) s.insert(s.end(), {0x82, 0xA0});
    return KeyString(s);
  };
  Bytes lone_lead = hiragana(32);
  lone_lead.insert(lone_lead.end() - 1, 0x82);  // a lead byte right before the terminator
  struct {
    const char* what;
    Bytes key;
    DWORD in_932, in_single_byte;
  } cases[] = {
      {"32 double-byte characters", hiragana(32), 0, ERR_KEY_TOO_LONG},
      {"33 double-byte characters", hiragana(33), ERR_KEY_TOO_LONG, ERR_KEY_TOO_LONG},
      {"16 double-byte characters", hiragana(16), 0, 0},
      {"32 characters and a lone lead byte", lone_lead, 0, ERR_KEY_TOO_LONG},
  };
  for (auto& c : cases) {
    Bytes data(32, 3), iv(32);
    const DWORD code = double_byte ? c.in_932 : c.in_single_byte;
    EXPECT_EQ(Call(dll.encrypt, data.data(), 8, 8, iv.data(), c.key.data(), 32),
              code == 0 ? kSuccess : Failure(code))
        << c.what << " in code page " << GetACP();
  }
}

TEST(DllState, EngineIsCreatedByTheFirstCallAndDiscardedByAFailedDataProbe) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  EXPECT_NE(dll.Library(), 0u);
  EXPECT_FALSE(dll.HasEngine()) << "no engine before the first call";
  Bytes data(16), iv(16), key = TextKey("engine");
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), key.data(), 15),
            Failure(ERR_BAD_LENGTH));
  EXPECT_FALSE(dll.HasEngine()) << "a rejected call creates no engine";
  ASSERT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), key.data(), 16), kSuccess);
  EXPECT_TRUE(dll.HasEngine());
  Pages read_only(16, PAGE_READONLY);
  EXPECT_EQ(Call(dll.decrypt, read_only.data(), 4, 4, iv.data(), key.data(), 16),
            Failure(ERR_NOT_WRITABLE));
  EXPECT_FALSE(dll.HasEngine());
  EXPECT_EQ(Call(dll.decrypt, data.data(), 4, 4, iv.data(), key.data(), 16), kSuccess);
  EXPECT_TRUE(dll.HasEngine()) << "the next call creates a new one";
}

// The library object, the engine set's records and their engines are the
// module's: no buffer the module writes may overlap them (the first word of
// the library object and of an engine is a vtable pointer). Reading from them
// is another matter: decrypt only reads its vector.
TEST(DllState, TheModulesOwnObjectsAreNotBuffers) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  Bytes data(32, 9), iv(16, 1), key = TextKey("own objects");
  unsigned char* library = reinterpret_cast<unsigned char*>(dll.Library());
  // The record and its engine as they are now, made by a call if there is
  // none (a refused data probe discards the engine).
  unsigned char* record = nullptr;
  auto engine = [&] {
    EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), key.data(), 32), kSuccess);
    void *r = nullptr, *e = nullptr;
    EXPECT_EQ(dll.engineRecord(0, &r, &e), 1);
    record = static_cast<unsigned char*>(r);
    return static_cast<unsigned char*>(e);
  };

  EXPECT_EQ(Call(dll.encrypt, engine(), 4, 4, iv.data(), key.data(), 32),
            Failure(ERR_NOT_WRITABLE));
  EXPECT_EQ(Call(dll.decrypt, engine() + 16, 4, 4, iv.data(), key.data(), 32),
            Failure(ERR_NOT_WRITABLE));
  EXPECT_EQ(Call(dll.encrypt, data.data(), 4, 4, library, key.data(), 32),
            Failure(ERR_NOT_WRITABLE));
  engine();
  EXPECT_EQ(Call(dll.encrypt, record, 4, 4, iv.data(), key.data(), 32), Failure(ERR_NOT_WRITABLE));
  unsigned char* current = engine();
  // As a key string the only record is empty: its first word, the link to
  // the next record, is null. encryptKeys would write its key over it.
  ASSERT_EQ(*reinterpret_cast<void**>(record), nullptr);
  const Bytes record_before(record, record + 2 * sizeof(void*)), iv_before = iv;
  EXPECT_EQ(Call(dll.encryptKeys, data.data(), 4, 4, iv.data(), record, 32), Failure(ERR_FATAL));
  EXPECT_EQ(iv, iv_before) << "refused before the vector is drawn";
  EXPECT_EQ(Bytes(record, record + 2 * sizeof(void*)), record_before);
  void *r = nullptr, *e = nullptr;
  ASSERT_EQ(dll.engineRecord(0, &r, &e), 1);
  EXPECT_EQ(e, current);

  EXPECT_EQ(Call(dll.decrypt, data.data(), 4, 4, engine(), key.data(), 32), kSuccess)
      << "a vector read from the module's memory";
}

}  // namespace
}  // namespace zel_test
