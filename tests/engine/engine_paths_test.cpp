// The tiers against the table path, the reference engine: every tier's row
// this processor and system have must make the very schedules the
// table code makes (every byte of the key part, words past the schedule
// included), and give the same buffers for every length from 0 to 131
// blocks: around every tier's decryption groups and registers (the zmm
// tier's widest groups are 32 AES blocks and 24 wide ones), past two of
// them, and with every tail.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cipher/cipher_path.h"
#include "cipher/engine.h"
#include "tests/engine/engine_access.h"
#include "tests/vectors/hex.h"

namespace zel_test {
namespace {

// Runs `f` on `path`, then restores the path this run was started for.
template <class F>
void OnPath(zel::CipherPath path, F&& f) {
  const zel::CipherPath before = zel::ActiveCipherPath();
  ASSERT_TRUE(zel::SelectCipherPath(path));
  f();
  zel::SelectCipherPath(before);
}

// Every tier's rows, each tested where the processor and system have it.
class EnginePaths : public ::testing::TestWithParam<zel::CipherPath> {
 protected:
  void SetUp() override {
    if (!zel::ProcessorHasPath(GetParam()))
      GTEST_SKIP() << "this processor or system has no " << zel::CipherPathName(GetParam())
                   << " tier";
  }
};

std::vector<zel::CipherPath> Tiers() {
  std::vector<zel::CipherPath> tiers;
  for (zel::CipherPath p : zel::kCipherPaths)
    if (p != zel::CipherPath::kTable) tiers.push_back(p);
  return tiers;
}

const std::pair<int, int> kSizes[] = {{4, 4}, {4, 6}, {4, 8}, {6, 4}, {6, 6},
                                      {6, 8}, {8, 4}, {8, 6}, {8, 8}};

TEST_P(EnginePaths, MakeKeyWritesTheSameKeyPartAsTheTablePath) {
  std::mt19937 rng(2027);
  for (const auto& [nb, nk] : kSizes) {
    for (int trial = 0; trial < 20; ++trial) {
      Bytes key(32);
      for (auto& b : key) b = std::uint8_t(rng());
      // A previous, larger schedule first: MakeKey must overwrite exactly
      // the words the new sizes cover on both paths.
      auto key_part = [&](zel::CipherPath path) {
        CAES engine;
        Bytes part;
        OnPath(path, [&] {
          engine.MakeKey(8, 8, key.data());
          engine.MakeKey(nb, nk, key.data());
          CAESTestAccess v(engine);
          part.assign(v.key_begin(), v.key_end());
        });
        return part;
      };
      ASSERT_EQ(ToHex(key_part(GetParam())), ToHex(key_part(zel::CipherPath::kTable)))
          << "Nb " << nb << " Nk " << nk << " trial " << trial;
    }
  }
}

TEST_P(EnginePaths, EveryLengthGivesTheSameBufferAsTheTablePath) {
  std::mt19937 rng(99);
  for (const auto& [nb, nk] : kSizes) {
    const std::size_t block = 4 * std::size_t(nb);
    for (std::size_t blocks = 0; blocks <= 131; ++blocks) {
      Bytes key(32), iv(block), plain(blocks * block);
      for (auto* b : {&key, &iv, &plain})
        for (auto& x : *b) x = std::uint8_t(rng());
      for (bool encrypt : {true, false}) {
        auto run = [&](zel::CipherPath path) {
          CAES engine;
          Bytes data = plain;
          OnPath(path, [&] {
            engine.MakeKey(nb, nk, key.data());
            const std::uint32_t n = std::uint32_t(data.size());
            EXPECT_EQ(encrypt ? engine.EncryptCBC(iv.data(), data.data(), n)
                              : engine.DecryptCBC(iv.data(), data.data(), n),
                      1);
          });
          return data;
        };
        ASSERT_EQ(ToHex(run(GetParam())), ToHex(run(zel::CipherPath::kTable)))
            << (encrypt ? "encrypt" : "decrypt") << " Nb " << nb << " Nk " << nk << ", " << blocks
            << " blocks";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, EnginePaths, ::testing::ValuesIn(Tiers()),
                         [](const ::testing::TestParamInfo<zel::CipherPath>& info) {
                           std::string name = zel::CipherPathName(info.param);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace zel_test
