// CBC properties on seeded random inputs, for all nine block/key sizes:
// a round trip in place restores the data, the vector is only read, and one
// multi-block pass equals chaining single-block passes by hand.

#include <gtest/gtest.h>

#include <random>

#include "cipher/engine.h"
#include "tests/vectors/hex.h"

namespace zel_test {
namespace {

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

class CbcProperties : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(CbcProperties, RoundTripInPlaceRestoresDataAndLeavesVector) {
  const auto [nb, nk] = GetParam();
  std::mt19937 rng(1000 * nb + nk);
  CAES engine;
  for (int blocks : {1, 2, 7, 64}) {
    const Bytes key = RandomBytes(rng, 4 * nk), iv = RandomBytes(rng, 4 * nb);
    const Bytes plain = RandomBytes(rng, std::size_t(4 * nb * blocks));
    Bytes data = plain;
    const Bytes iv_before = iv;
    engine.MakeKey(nb, nk, key.data());
    ASSERT_EQ(engine.EncryptCBC(iv.data(), data.data(), std::uint32_t(data.size())), 1);
    EXPECT_NE(data, plain);
    engine.MakeKey(nb, nk, key.data());
    ASSERT_EQ(engine.DecryptCBC(iv.data(), data.data(), std::uint32_t(data.size())), 1);
    EXPECT_EQ(data, plain) << blocks << " blocks";
    EXPECT_EQ(iv, iv_before);
  }
}

TEST_P(CbcProperties, OnePassEqualsChainedSingleBlocks) {
  const auto [nb, nk] = GetParam();
  const std::size_t block = 4 * std::size_t(nb);
  std::mt19937 rng(7 * nb + nk);
  CAES engine;
  const Bytes key = RandomBytes(rng, 4 * nk), iv = RandomBytes(rng, block);
  const Bytes plain = RandomBytes(rng, block * 5);

  Bytes whole = plain;
  engine.MakeKey(nb, nk, key.data());
  engine.EncryptCBC(iv.data(), whole.data(), std::uint32_t(whole.size()));

  Bytes pieces = plain;
  Bytes chain = iv;
  for (std::size_t off = 0; off < pieces.size(); off += block) {
    engine.MakeKey(nb, nk, key.data());
    engine.EncryptCBC(chain.data(), pieces.data() + off, std::uint32_t(block));
    chain.assign(pieces.begin() + std::ptrdiff_t(off),
                 pieces.begin() + std::ptrdiff_t(off + block));
  }
  EXPECT_EQ(ToHex(whole), ToHex(pieces));

  // Decryption of each block needs only the previous ciphertext block.
  Bytes back = whole;
  for (std::size_t off = back.size(); off > 0; off -= block) {
    const std::uint8_t* prev = off - block == 0 ? iv.data() : whole.data() + off - 2 * block;
    engine.MakeKey(nb, nk, key.data());
    engine.DecryptCBC(prev, back.data() + off - block, std::uint32_t(block));
  }
  EXPECT_EQ(ToHex(back), ToHex(plain));
}

INSTANTIATE_TEST_SUITE_P(AllSizes, CbcProperties,
                         ::testing::Values(std::pair{4, 4}, std::pair{4, 6}, std::pair{4, 8},
                                           std::pair{6, 4}, std::pair{6, 6}, std::pair{6, 8},
                                           std::pair{8, 4}, std::pair{8, 6}, std::pair{8, 8}),
                         [](const auto& info) {
                           return "Nb" + std::to_string(info.param.first) + "Nk" +
                                  std::to_string(info.param.second);
                         });

}  // namespace
}  // namespace zel_test
