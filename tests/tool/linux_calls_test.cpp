// The Linux calls' draws (tool/call_random_linux.cpp) against what the DLL
// does, with the kernel's generator replaced by a fake: a refused call draws
// nothing, the vector and key are drawn one word at a time low byte first,
// so that with the published vector's words queued encrypt gives the
// published ciphertext, and a failed draw ends the call with the DLL's code.
// And the tier is taken from ZELLIB_MAX_TIER, as the DLL takes it. The rest
// of the calls' behaviour is shared: cipher_calls_test.cpp.

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "api/ZelLib.h"
#include "cipher/cipher_path.h"
#include "tests/tool/fake_getrandom_linux.h"
#include "tests/tool/one_call.h"
#include "tests/vectors/argument_cases.h"
#include "tests/vectors/cbc_cases.h"
#include "tool/cipher_calls.h"

namespace zel_test {
namespace {

// The call over all of `data`.
std::uint32_t Call(Op op, Bytes* data, int nb, int nk, Bytes* iv, Bytes* key) {
  return OneCall(op, data, nb, nk, iv, key, std::uint32_t(data->size()));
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

// Under each product tier's name as ZELLIB_MAX_TIER, read as the tool reads
// it at its start, the calls must run on the highest tier at or below the
// cap that this processor has.
TEST_F(LinuxCalls, TheTierIsTheOneZellibMaxTierAllows) {
  unsetenv("ZELLIB_MAX_TIER");
  PrepareCipherCalls();
  const zel::CipherPath uncapped = zel::ActiveCipherPath();
  const std::vector<zel::CipherPath> order = ProductOrder();
  zel::CipherPath widest = zel::CipherPath::kTable;
  for (zel::CipherPath p : order)
    if (widest == zel::CipherPath::kTable && zel::ProcessorHasPath(p)) widest = p;
  EXPECT_EQ(zel::CipherPathName(uncapped), zel::CipherPathName(widest));
  for (std::size_t i = 0; i < order.size(); ++i) {
    setenv("ZELLIB_MAX_TIER", zel::CipherPathName(order[i]), 1);
    PrepareCipherCalls();
    std::size_t j = i;
    while (j + 1 < order.size() && !zel::ProcessorHasPath(order[j])) ++j;
    EXPECT_EQ(zel::CipherPathName(zel::ActiveCipherPath()), zel::CipherPathName(order[j]))
        << "ZELLIB_MAX_TIER=" << zel::CipherPathName(order[i]);
  }
  setenv("ZELLIB_MAX_TIER", "table", 1);
  PrepareCipherCalls();
  EXPECT_EQ(zel::ActiveCipherPath(), uncapped) << "the table path is no product tier";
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

void ExpectNoDrawWhenRefused(const ArgumentCase& c) {
  SCOPED_TRACE(std::string(Name(c.op)) + ": " + c.what);
  ResetFakeRandom();
  Bytes data(c.length, 0x5A), iv(32, 0x11), key(64, 0);
  std::copy(c.key.begin(), c.key.end(), key.begin());
  EXPECT_EQ(Call(c.op, &data, c.nb, c.nk, &iv, &key), c.expected);
  if (c.expected != 0) {
    EXPECT_TRUE(RandomRequests().empty());
  }
}

TEST_F(LinuxCalls, CountKeyBytesAndDrawNothingWhenRefused) {
  for (const ArgumentCase& c : kArgumentCases) ExpectNoDrawWhenRefused(c);
  for (const ArgumentCase& c : kByteCountCases) ExpectNoDrawWhenRefused(c);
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
    ASSERT_EQ(Call(Op::kEncrypt, &data, c.nb, c.nk, &iv, &key), 0u) << c.name;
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
  ASSERT_EQ(Call(Op::kEncryptKeys, &data, 4, 8, &iv, &key), 0u);
  EXPECT_EQ(ToHex(iv), f25.iv);
  EXPECT_EQ(ToHex(key.data(), 32), f25.key);
  EXPECT_EQ(key[32], 0) << "the byte after the key stays";
  EXPECT_EQ(ToHex(data), ToHex(FromHex(f25.ciphertext)));
  EXPECT_EQ(RandomRequests().size(), 12u);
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
    EXPECT_EQ(Call(c.op, &data, 4, 8, &iv, &key), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(data, plain) << "the data is unchanged";
      EXPECT_EQ(RandomRequests().size(), c.failing_request + 1) << "no draw after the failure";
    } else {
      EXPECT_NE(data, plain);
      EXPECT_EQ(RandomRequests().size(), 4u + 8u + 1u) << "the interrupted draw is made again";
    }
  }
}

}  // namespace
}  // namespace zel_test
