// The Linux build's in-process cipher calls (tool/cipher_calls_linux.cpp)
// against what ZelLib.dll does: no key schedule word left on the stack below
// the caller, the argument checks in the DLL's order with
// its codes, nothing written by a refused call, the vector and key drawn one
// word at a time low byte first, a failed draw ending the call with the
// DLL's code, and the published vectors of all nine sizes; the tier taken
// from ZELLIB_MAX_TIER, as the DLL takes it, and every tier's calls alike.

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "api/ZelLib.h"
#include "api/argument_checks.h"
#include "cipher/cipher_path.h"
#include "tests/tool/fake_getrandom_linux.h"
#include "tests/vectors/argument_cases.h"
#include "tests/vectors/cbc_cases.h"
#include "tests/wine/reference_rijndael.h"
#include "tool/cipher_calls.h"

namespace zel_test {
namespace {

// Makes one call; returns 0 on success, else the code.
std::uint32_t Call(Op op, Bytes* data, int nb, int nk, Bytes* iv, Bytes* key,
                   std::uint32_t length) {
  std::uint32_t code = 0xDEADBEEF;
  char* k = reinterpret_cast<char*>(key->data());
  bool ok;
  switch (op) {
    case Op::kEncrypt:
      ok = EncryptCall(data->data(), nb, nk, iv->data(), k, length, &code);
      break;
    case Op::kEncryptKeys:
      ok = EncryptKeysCall(data->data(), nb, nk, iv->data(), k, length, &code);
      break;
    default:
      ok = DecryptCall(data->data(), nb, nk, iv->data(), k, length, &code);
      break;
  }
  EXPECT_EQ(ok, code == 0) << "the result and the code disagree: code " << code;
  return code;
}

// Little-endian words of `bytes`, as the random source would have to give
// them for the call to write `bytes`.
std::vector<std::uint32_t> WordsOf(const Bytes& bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i)
    for (int b = 3; b >= 0; --b) words[i] = words[i] << 8 | bytes[4 * i + std::size_t(b)];
  return words;
}

class LinuxCalls : public ::testing::Test {
 protected:
  void SetUp() override { ResetFakeRandom(); }
  void TearDown() override {
    ResetFakeRandom();
    unsetenv("ZELLIB_MAX_TIER");
    PrepareCipherCalls();
  }
};

// The product's tiers, widest first.
std::vector<zel::CipherPath> ProductOrder() {
  return {std::begin(zel::kProductOrder), std::end(zel::kProductOrder)};
}

// Runs `f` under each product tier's name as ZELLIB_MAX_TIER, read as the
// tool reads it at its start, with the tier the calls must run on: the
// highest at or below the cap that this processor has.
template <class F>
void ForEachCap(F&& f) {
  const std::vector<zel::CipherPath> order = ProductOrder();
  for (std::size_t i = 0; i < order.size(); ++i) {
    setenv("ZELLIB_MAX_TIER", zel::CipherPathName(order[i]), 1);
    PrepareCipherCalls();
    std::size_t j = i;
    while (j + 1 < order.size() && !zel::ProcessorHasPath(order[j])) ++j;
    SCOPED_TRACE(std::string("ZELLIB_MAX_TIER=") + zel::CipherPathName(order[i]));
    f(order[j]);
  }
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  while (times-- > 0) out += s;
  return out;
}

// No code page on Linux: a key's characters are its bytes, so 16 two-byte
// UTF-8 characters pass and 17 do not.
const ArgumentCase kByteCountCases[] = {
    {"16 two-byte characters", Op::kEncrypt, 4, 8, Repeat("\xc3\xa9", 16), 16, 0},
    {"17 two-byte characters", Op::kDecrypt, 4, 8, Repeat("\xc3\xa9", 17), 16, ERR_KEY_TOO_LONG},
};

void ExpectChecked(const ArgumentCase& c) {
  SCOPED_TRACE(std::string(Name(c.op)) + ": " + c.what);
  ResetFakeRandom();
  Bytes data(64, 0x5A), iv(32, 0x11), key(64, 0);
  std::copy(c.key.begin(), c.key.end(), key.begin());
  const Bytes data_before = data, iv_before = iv, key_before = key;
  EXPECT_EQ(Call(c.op, &data, c.nb, c.nk, &iv, &key, c.length), c.expected);
  if (c.expected == 0) return;
  EXPECT_EQ(data, data_before);
  EXPECT_EQ(iv, iv_before) << "a refused call writes no vector";
  EXPECT_EQ(key, key_before) << "a refused call writes no key";
  EXPECT_TRUE(RandomRequests().empty()) << "a refused call draws nothing";
}

TEST_F(LinuxCalls, ChecksArgumentsInTheDllsOrderWithItsCodes) {
  for (const ArgumentCase& c : kArgumentCases) ExpectChecked(c);
  for (const ArgumentCase& c : kByteCountCases) ExpectChecked(c);
}
TEST_F(LinuxCalls, TheLargestLengthIsTheLastWholeBlockOfA32BitLength) {
  for (int nb : {4, 6, 8}) {
    const std::uint32_t largest = zel::LargestLength(nb), block = 4u * std::uint32_t(nb);
    EXPECT_EQ(largest % block, 0u) << nb;
    EXPECT_GT(std::uint64_t(largest) + block, 0xFFFFFFFFull) << nb;
    // The checks pass it and refuse one byte less, without touching data.
    auto count = [](const char*) { return std::size_t(0); };
    EXPECT_EQ(zel::CheckArguments(nb, 4, "", largest, ERR_BAD_CIPHER_LENGTH, count), 0u);
    EXPECT_EQ(zel::CheckArguments(nb, 4, "", largest - 1, ERR_BAD_CIPHER_LENGTH, count),
              ERR_BAD_CIPHER_LENGTH);
  }
}

TEST_F(LinuxCalls, TheTierIsTheOneZellibMaxTierAllows) {
  unsetenv("ZELLIB_MAX_TIER");
  PrepareCipherCalls();
  const zel::CipherPath uncapped = zel::ActiveCipherPath();
  zel::CipherPath widest = zel::CipherPath::kTable;
  for (zel::CipherPath p : ProductOrder())
    if (widest == zel::CipherPath::kTable && zel::ProcessorHasPath(p)) widest = p;
  EXPECT_EQ(zel::CipherPathName(uncapped), zel::CipherPathName(widest));
  ForEachCap([](zel::CipherPath expected) {
    EXPECT_EQ(zel::CipherPathName(zel::ActiveCipherPath()), zel::CipherPathName(expected));
  });
  setenv("ZELLIB_MAX_TIER", "table", 1);
  PrepareCipherCalls();
  EXPECT_EQ(zel::ActiveCipherPath(), uncapped) << "the table path is no product tier";
}

TEST_F(LinuxCalls, DecryptsThePublishedVectorsOnEveryTier) {
  ForEachCap([](zel::CipherPath) {
    for (const CbcCase& c : AllCbcCases()) {
      Bytes data = c.ciphertext, iv = c.iv, key = c.key;
      key.push_back(0);
      ASSERT_EQ(Call(Op::kDecrypt, &data, c.nb, c.nk, &iv, &key, std::uint32_t(data.size())), 0u)
          << c.name;
      EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << c.name;
      EXPECT_EQ(iv, c.iv) << "decrypt only reads the vector";
    }
  });
}

// With the vector's words queued as the draws, encrypt must hand back that
// vector and the published ciphertext: the words are written low byte first,
// one request of four bytes each.
TEST_F(LinuxCalls, EncryptsThePublishedVectorsWithTheVectorItDraws) {
  for (const CbcCase& c : AllCbcCases()) {
    ResetFakeRandom();
    QueueRandomWords(WordsOf(c.iv));
    Bytes data = c.plaintext, iv(c.iv.size(), 0xEE), key = c.key;
    key.push_back(0);
    ASSERT_EQ(Call(Op::kEncrypt, &data, c.nb, c.nk, &iv, &key, std::uint32_t(data.size())), 0u)
        << c.name;
    EXPECT_EQ(ToHex(iv), ToHex(c.iv)) << c.name;
    EXPECT_EQ(ToHex(data), ToHex(c.ciphertext)) << c.name;
    EXPECT_EQ(RandomRequests(), std::vector<std::size_t>(std::size_t(c.nb), 4)) << c.name;
  }
}

// encryptKeys draws the vector's words, then the key's, and encrypts under
// the key it hands back.
TEST_F(LinuxCalls, EncryptKeysDrawsTheVectorThenTheKey) {
  const CbcVector& f25 = kSp80038aCbc[2];  // AES-256
  std::vector<std::uint32_t> words = WordsOf(FromHex(f25.iv));
  for (std::uint32_t w : WordsOf(FromHex(f25.key))) words.push_back(w);
  QueueRandomWords(words);
  Bytes data = FromHex(f25.plaintext), iv(16), key(33, 0);
  ASSERT_EQ(Call(Op::kEncryptKeys, &data, 4, 8, &iv, &key, 64), 0u);
  EXPECT_EQ(ToHex(iv), f25.iv);
  EXPECT_EQ(ToHex(key.data(), 32), f25.key);
  EXPECT_EQ(key[32], 0) << "the byte after the key stays";
  EXPECT_EQ(ToHex(data), ToHex(FromHex(f25.ciphertext)));
  EXPECT_EQ(RandomRequests().size(), 12u);
}

TEST_F(LinuxCalls, RoundTripsAllNineSizesThroughBothEncryptCalls) {
  std::mt19937 rng(1220);
  for (int nb : {4, 6, 8}) {
    for (int nk : {4, 6, 8}) {
      SCOPED_TRACE("Nb " + std::to_string(nb) + " Nk " + std::to_string(nk));
      Bytes plain(std::size_t(4 * nb * 5));
      for (auto& b : plain) b = std::uint8_t(rng());
      const auto length = std::uint32_t(plain.size());
      Bytes data = plain, iv(std::size_t(4 * nb), 0), key(33, 0);
      for (int i = 0; i < 4 * nk; ++i) key[std::size_t(i)] = std::uint8_t('a' + i % 26);
      ASSERT_EQ(Call(Op::kEncrypt, &data, nb, nk, &iv, &key, length), 0u);
      EXPECT_NE(data, plain);
      EXPECT_NE(iv, Bytes(iv.size(), 0)) << "a fresh random vector is handed back";
      ASSERT_EQ(Call(Op::kDecrypt, &data, nb, nk, &iv, &key, length), 0u);
      EXPECT_EQ(data, plain);

      Bytes fresh(std::size_t(4 * nk) + 1, 0);
      ASSERT_EQ(Call(Op::kEncryptKeys, &data, nb, nk, &iv, &fresh, length), 0u);
      EXPECT_NE(Bytes(fresh.begin(), fresh.end() - 1), Bytes(std::size_t(4 * nk), 0));
      ASSERT_EQ(Call(Op::kDecrypt, &data, nb, nk, &iv, &fresh, length), 0u);
      EXPECT_EQ(data, plain);
    }
  }
}

// A failed draw ends the call with the DLL's code for it and leaves the data
// as it was: no call succeeds with a vector or key that is not random. A
// draw interrupted by a signal is simply made again.
TEST_F(LinuxCalls, AFailedDrawEndsTheCallWithTheDllsCode) {
  const struct {
    const char* what;
    Op op;
    std::size_t failing_request;  // 0-based
    int error_number;
    std::uint32_t expected;
  } kCases[] = {
      {"no getrandom in the kernel", Op::kEncrypt, 0, ENOSYS, ERR_INVALID_PARAMETER},
      {"the generator fails on the first vector word", Op::kEncrypt, 0, EIO, ERR_FATAL},
      {"the generator fails on the last vector word", Op::kEncrypt, 3, EFAULT, ERR_FATAL},
      {"the generator fails on a key word", Op::kEncryptKeys, 5, EIO, ERR_FATAL},
      {"a signal interrupts a draw", Op::kEncryptKeys, 2, EINTR, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ResetFakeRandom();
    FailRandomRequest(c.failing_request, c.error_number);
    const Bytes plain(32, 0x42);
    Bytes data = plain, iv(16, 0), key(33, 0);
    key[0] = 'k';
    EXPECT_EQ(Call(c.op, &data, 4, 8, &iv, &key, 32), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(data, plain) << "the data is unchanged";
      EXPECT_EQ(RandomRequests().size(), c.failing_request + 1) << "no draw after the failure";
    } else {
      EXPECT_NE(data, plain);
      EXPECT_EQ(RandomRequests().size(), 4u + 8u + 1u) << "the interrupted draw is made again";
    }
  }
}

// The dead stack below a call, painted before it and read after it from a
// frame at the caller's own depth (the reads are of memory the sanitizer
// knows as dead frames).
constexpr std::size_t kDeadBytes = 65536;
constexpr std::uint8_t kPaint = 0xA5;

__attribute__((noinline, no_sanitize_address)) void PaintBelow(std::uint8_t* top) {
  std::uint8_t* end = static_cast<std::uint8_t*>(__builtin_frame_address(0)) - 256;
  for (std::uint8_t* p = top - kDeadBytes; p < end; ++p)
    *reinterpret_cast<volatile std::uint8_t*>(p) = kPaint;
}

__attribute__((noinline, no_sanitize_address)) void CopyBelow(const std::uint8_t* top,
                                                              std::uint8_t* out) {
  for (std::size_t i = 0; i + 1024 < kDeadBytes; ++i)
    out[i] = *reinterpret_cast<const volatile std::uint8_t*>(top - kDeadBytes + i);
}

TEST_F(LinuxCalls, LeaveNoKeyScheduleWordOnTheStack) {
  ForEachCap([](zel::CipherPath) {
    static std::uint8_t dead[kDeadBytes];
    for (int nk : {4, 6, 8}) {
      for (Op op : {Op::kEncrypt, Op::kDecrypt}) {
        std::mt19937 rng(std::uint32_t(nk * 10 + int(op)));
        Bytes key(4 * std::size_t(nk) + 1, 0);
        for (int i = 0; i < 4 * nk; ++i) key[std::size_t(i)] = std::uint8_t(rng() | 1);
        Bytes data(16 * 17), iv(16);
        for (auto& b : data) b = std::uint8_t(rng());
        for (auto& b : iv) b = std::uint8_t(rng());
        volatile std::uint8_t here = 0;
        std::uint8_t* top = reinterpret_cast<std::uint8_t*>(
            reinterpret_cast<std::uintptr_t>(&here) & ~std::uintptr_t(15));
        PaintBelow(top);
        ASSERT_EQ(Call(op, &data, 4, nk, &iv, &key, std::uint32_t(data.size())), 0u);
        CopyBelow(top, dead);
        const ReferenceRijndael cipher(4, nk, key.data());
        std::vector<std::uint32_t> secrets = cipher.forward_schedule();
        secrets.insert(secrets.end(), cipher.reverse_schedule().begin(),
                       cipher.reverse_schedule().end());
        std::size_t found = 0, touched = 0;
        for (std::size_t at = 0; at + 4 + 1024 <= kDeadBytes; at += 4) {
          const std::uint32_t w = std::uint32_t(dead[at]) | std::uint32_t(dead[at + 1]) << 8 |
                                  std::uint32_t(dead[at + 2]) << 16 |
                                  std::uint32_t(dead[at + 3]) << 24;
          if (w != 0xA5A5A5A5u) ++touched;
          for (std::uint32_t s : secrets)
            if (w == s && s != 0) ++found;
        }
        EXPECT_GT(touched, 0u) << "the call wrote nothing below its caller?";
        EXPECT_EQ(found, 0u) << (op == Op::kEncrypt ? "encrypt" : "decrypt") << " Nk " << nk
                             << ": key schedule words left on the stack";
      }
    }
  });
}

}  // namespace
}  // namespace zel_test
