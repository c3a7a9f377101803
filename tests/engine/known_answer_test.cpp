// The engine against published vectors: FIPS-197 Appendices A and C,
// NIST SP 800-38A F.2, and the Rijndael proposal's nine block/key sizes.

#include <gtest/gtest.h>

#include <memory>

#include "cipher/engine.h"
#include "tests/engine/engine_access.h"
#include "tests/vectors/cbc_cases.h"

namespace zel_test {
namespace {

class EngineKnownAnswers : public ::testing::Test {
 protected:
  std::unique_ptr<CAES> engine = std::make_unique<CAES>();
};

TEST_F(EngineKnownAnswers, EncryptsEveryVector) {
  for (const CbcCase& c : AllCbcCases()) {
    Bytes data = c.plaintext;
    engine->MakeKey(c.nb, c.nk, c.key.data());
    ASSERT_EQ(engine->EncryptCBC(c.iv.data(), data.data(), std::uint32_t(data.size())), 1)
        << c.name;
    EXPECT_EQ(ToHex(data), ToHex(c.ciphertext)) << c.name;
  }
}

TEST_F(EngineKnownAnswers, DecryptsEveryVector) {
  for (const CbcCase& c : AllCbcCases()) {
    Bytes data = c.ciphertext;
    engine->MakeKey(c.nb, c.nk, c.key.data());
    ASSERT_EQ(engine->DecryptCBC(c.iv.data(), data.data(), std::uint32_t(data.size())), 1)
        << c.name;
    EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << c.name;
  }
}

TEST_F(EngineKnownAnswers, ForwardScheduleMatchesFips197AppendixA) {
  for (const auto& v : kFips197AppendixA) {
    const Bytes key = FromHex(v.key);
    const Bytes expected = FromHex(v.words);  // bytes 0..3 of each word in turn
    engine->MakeKey(4, v.nk, key.data());
    CAESTestAccess view(*engine);
    ASSERT_EQ(expected.size(), 4u * (view.nr() + 1) * 4) << v.name;
    Bytes actual;
    for (std::size_t i = 0; i < expected.size() / 4; ++i)
      for (int r = 0; r < 4; ++r) actual.push_back(std::uint8_t(view.enc_key()[i] >> (8 * r)));
    EXPECT_EQ(ToHex(actual), ToHex(expected)) << v.name;
    engine->Clear();
  }
}

}  // namespace
}  // namespace zel_test
