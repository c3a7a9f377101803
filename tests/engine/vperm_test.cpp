// The vector-permute tier against the table path (CAES on kTable) and the
// published vectors: its schedules word for word, and every buffer byte
// for byte for 0 to 131 blocks in all nine sizes and both directions. The
// keys, vectors and data are seeded random. Both forms of the wide blocks'
// exchange are run: SSSE3's masked swap and SSE4.1's PBLENDVB. Buffers and
// schedules are exactly their length, so that AddressSanitizer sees any
// access past one.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cipher/cipher_path.h"
#include "cipher/engine.h"
#include "cipher/vperm.h"
#include "tests/engine/engine_access.h"
#include "tests/vectors/cbc_cases.h"
#include "tests/vectors/hex.h"

namespace zel_test {
namespace {

using CbcFunction = void (*)(int, int, const std::uint32_t*, const std::uint32_t*,
                             const std::uint8_t*, std::uint8_t*, std::uint32_t);

struct Variant {
  const char* name;
  bool (*available)();
  CbcFunction encrypt, decrypt;
};

const Variant kVariants[] = {
    {"ssse3", zel::vperm::ProcessorHasSsse3, zel::vperm::EncryptCbc, zel::vperm::DecryptCbc},
    {"sse41", zel::vperm::ProcessorHasSse41, zel::vperm::EncryptCbcSse41,
     zel::vperm::DecryptCbcSse41},
};

const std::pair<int, int> kSizes[] = {{4, 4}, {4, 6}, {4, 8}, {6, 4}, {6, 6},
                                      {6, 8}, {8, 4}, {8, 6}, {8, 8}};

int RoundsOf(int nb, int nk) {
  return (nb > nk ? nb : nk) + 6;
}

// As the engine's key part: 120 words per schedule.
struct Schedules {
  std::uint32_t enc[120] = {}, dec[120] = {};
};

Schedules VpermSchedules(int nb, int nk, const Bytes& key) {
  Schedules s;
  zel::vperm::MakeSchedules(nb, nk, RoundsOf(nb, nk), key.data(), s.enc, s.dec);
  return s;
}

Bytes Random(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

// The table engine's CBC pass over a copy of `data`.
Bytes TablePath(int nb, int nk, const Bytes& key, const Bytes& iv, const Bytes& data,
                bool encrypting) {
  CAES engine;
  Bytes out = data;
  engine.MakeKey(nb, nk, key.data());
  const std::uint32_t n = std::uint32_t(out.size());
  const int ok = encrypting ? engine.EncryptCBC(iv.data(), out.data(), n)
                            : engine.DecryptCBC(iv.data(), out.data(), n);
  EXPECT_EQ(ok, 1);
  return out;
}

class VpermTier : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zel::vperm::ProcessorHasSsse3()) GTEST_SKIP() << "this processor has no SSSE3";
    ASSERT_TRUE(zel::SelectCipherPath(zel::CipherPath::kTable));
  }
};

class VpermVariant : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (!GetParam().available())
      GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " form";
    ASSERT_TRUE(zel::SelectCipherPath(zel::CipherPath::kTable));
  }
};

// The table path's words (which the engine tests hold to FIPS-197 A.1-A.3)
// for every size: the same words in the same order, nothing written past.
TEST_F(VpermTier, SchedulesAreTheTablePathsWords) {
  std::mt19937 rng(2028);
  for (const auto& [nb, nk] : kSizes) {
    const std::size_t words = std::size_t(RoundsOf(nb, nk) + 1) * std::size_t(nb);
    for (int trial = 0; trial < 20; ++trial) {
      const Bytes key = Random(rng, 32);
      CAES engine;
      engine.MakeKey(nb, nk, key.data());
      CAESTestAccess view(engine);
      Schedules s;
      for (auto* schedule : {s.enc, s.dec})
        for (std::size_t i = words; i < 120; ++i) schedule[i] = 0xA5A5A5A5u;
      zel::vperm::MakeSchedules(nb, nk, RoundsOf(nb, nk), key.data(), s.enc, s.dec);
      const auto hex = [](const std::uint32_t* p, std::size_t n) {
        return ToHex(reinterpret_cast<const std::uint8_t*>(p), 4 * n);
      };
      ASSERT_EQ(hex(s.enc, words), hex(view.enc_key(), words))
          << "Nb " << nb << " Nk " << nk << " trial " << trial;
      ASSERT_EQ(hex(s.dec, words), hex(view.dec_key(), words))
          << "Nb " << nb << " Nk " << nk << " trial " << trial;
      for (auto* schedule : {s.enc, s.dec})
        for (std::size_t i = words; i < 120; ++i)
          ASSERT_EQ(schedule[i], 0xA5A5A5A5u) << "word " << i << " Nb " << nb << " Nk " << nk;
    }
  }
}

// FIPS-197 C, SP 800-38A F.2 and the Rijndael proposal's nine sizes.
TEST_P(VpermVariant, KnownAnswers) {
  for (const CbcCase& c : AllCbcCases()) {
    const Schedules s = VpermSchedules(c.nb, c.nk, c.key);
    const int nr = RoundsOf(c.nb, c.nk);
    Bytes data = c.plaintext;
    GetParam().encrypt(c.nb, nr, s.enc, s.dec, c.iv.data(), data.data(),
                       std::uint32_t(data.size()));
    EXPECT_EQ(ToHex(data), ToHex(c.ciphertext)) << c.name << " encrypt";
    GetParam().decrypt(c.nb, nr, s.enc, s.dec, c.iv.data(), data.data(),
                       std::uint32_t(data.size()));
    EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << c.name << " decrypt";
  }
}

// 0-131 blocks cover every decryption group with every remainder, and
// chains long enough for every round layout; the vector is only read.
TEST_P(VpermVariant, EveryLengthGivesTheTablePathsBuffer) {
  std::mt19937 rng(131);
  for (const auto& [nb, nk] : kSizes) {
    const std::size_t block = 4 * std::size_t(nb);
    const int nr = RoundsOf(nb, nk);
    for (std::size_t blocks = 0; blocks <= 131; ++blocks) {
      for (bool encrypting : {true, false}) {
        const Bytes key = Random(rng, 4 * std::size_t(nk)), iv = Random(rng, block);
        const Bytes input = Random(rng, blocks * block);
        // The schedules as exactly their words, so that a read past them shows.
        const Schedules s = VpermSchedules(nb, nk, key);
        const std::size_t words = std::size_t(nr + 1) * std::size_t(nb);
        const std::vector<std::uint32_t> enc(s.enc, s.enc + words), dec(s.dec, s.dec + words);
        Bytes data = input, vector = iv;
        (encrypting ? GetParam().encrypt : GetParam().decrypt)(
            nb, nr, enc.data(), dec.data(), vector.data(), data.data(), std::uint32_t(data.size()));
        ASSERT_EQ(ToHex(data), ToHex(TablePath(nb, nk, key, iv, input, encrypting)))
            << "Nb " << nb << " Nk " << nk << ", " << blocks << " blocks, "
            << (encrypting ? "encrypt" : "decrypt");
        ASSERT_EQ(ToHex(vector), ToHex(iv)) << "the vector was written";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exchange, VpermVariant, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel_test
