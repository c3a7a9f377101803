// The bitsliced tier against the table engine (CAES on the table path):
// the S-box circuits for every byte, in both plane widths; the schedule
// words; every buffer byte for block counts around the plane sets and
// far past them, in all nine sizes and both directions; nothing written
// outside the buffer; and the published vectors.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cipher/bitsliced.h"
#include "cipher/cipher_path.h"
#include "cipher/engine.h"
#include "cipher/sbox_circuit.h"
#include "tests/engine/engine_access.h"
#include "tests/vectors/cbc_cases.h"
#include "tests/vectors/hex.h"

namespace zel_test {
namespace {

constexpr int kMaxScheduleWords = 120;

const std::pair<int, int> kSizes[] = {{4, 4}, {4, 6}, {4, 8}, {6, 4}, {6, 6},
                                      {6, 8}, {8, 4}, {8, 6}, {8, 8}};

int Rounds(int nb, int nk) {
  return (nb > nk ? nb : nk) + 6;
}

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

// Every test compares with the table code, whatever this processor has.
class Bitsliced : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zel::SelectCipherPath(zel::CipherPath::kTable)); }
};

// The byte at bit position p of pass `pass` is byte pass * bits + p: the
// planes are built bit by bit here, apart from the tier's packing.
template <class Word, class Circuit>
Bytes ThroughCircuit(Circuit circuit) {
  constexpr int kBits = 8 * int(sizeof(Word));
  Bytes out(256);
  for (int pass = 0; pass < 256 / kBits; ++pass) {
    Word q[8] = {};
    for (int p = 0; p < kBits; ++p)
      for (int i = 0; i < 8; ++i) q[i] |= Word((pass * kBits + p) >> i & 1) << p;
    circuit(q);
    for (int p = 0; p < kBits; ++p) {
      std::uint8_t b = 0;
      for (int i = 0; i < 8; ++i) b |= std::uint8_t((q[i] >> p & 1) << i);
      out[std::size_t(pass * kBits + p)] = b;
    }
  }
  return out;
}

TEST_F(Bitsliced, CircuitsGiveTheSBoxesForEveryByteInBothPlaneWidths) {
  CAES engine;
  CAESTestAccess view(engine);
  const Bytes sbox(view.sbox(), view.sbox() + 256), inv_sbox(view.inv_sbox(), view.inv_sbox() + 256);
  EXPECT_EQ(ToHex(ThroughCircuit<std::uint32_t>([](auto& q) { zel::SubBytes(q); })), ToHex(sbox));
  EXPECT_EQ(ToHex(ThroughCircuit<std::uint64_t>([](auto& q) { zel::SubBytes(q); })), ToHex(sbox));
  EXPECT_EQ(ToHex(ThroughCircuit<std::uint32_t>([](auto& q) { zel::InvSubBytes(q); })),
            ToHex(inv_sbox));
  EXPECT_EQ(ToHex(ThroughCircuit<std::uint64_t>([](auto& q) { zel::InvSubBytes(q); })),
            ToHex(inv_sbox));
}

// Both schedules, word for word, and not a word past (nr + 1) * nb: the
// arrays start full of a marker that must survive there.
TEST_F(Bitsliced, SchedulesAreTheTablePathsWords) {
  constexpr std::uint32_t kMarker = 0xA5C3E1F0u;
  std::mt19937 rng(28);
  for (const auto& [nb, nk] : kSizes) {
    const int nr = Rounds(nb, nk), words = (nr + 1) * nb;
    for (int trial = 0; trial < 16; ++trial) {
      const Bytes key = RandomBytes(rng, std::size_t(4 * nk));
      std::vector<std::uint32_t> enc(kMaxScheduleWords, kMarker), dec(kMaxScheduleWords, kMarker);
      zel::bitsliced::MakeSchedules(nb, nk, nr, key.data(), enc.data(), dec.data());
      CAES engine;
      engine.MakeKey(nb, nk, key.data());
      CAESTestAccess view(engine);
      for (int i = 0; i < kMaxScheduleWords; ++i) {
        const bool in = i < words;
        ASSERT_EQ(enc[std::size_t(i)], in ? view.enc_key()[i] : kMarker)
            << "enc word " << i << ", Nb " << nb << " Nk " << nk << " key " << ToHex(key);
        ASSERT_EQ(dec[std::size_t(i)], in ? view.dec_key()[i] : kMarker)
            << "dec word " << i << ", Nb " << nb << " Nk " << nk << " key " << ToHex(key);
      }
    }
  }
}

TEST_F(Bitsliced, ForwardScheduleMatchesFips197AppendixA) {
  for (const auto& v : kFips197AppendixA) {
    const Bytes key = FromHex(v.key), expected = FromHex(v.words);
    std::uint32_t enc[kMaxScheduleWords], dec[kMaxScheduleWords];
    const int nr = Rounds(4, v.nk);
    zel::bitsliced::MakeSchedules(4, v.nk, nr, key.data(), enc, dec);
    Bytes actual;
    for (int i = 0; i < (nr + 1) * 4; ++i)
      for (int r = 0; r < 4; ++r) actual.push_back(std::uint8_t(enc[i] >> (8 * r)));
    EXPECT_EQ(ToHex(actual), ToHex(expected)) << v.name;
  }
}

// Runs the tier on `data` in place, with schedules made by the tier.
void RunTier(bool encrypt, int nb, int nk, const Bytes& key, const Bytes& iv, Bytes& data) {
  std::uint32_t enc[kMaxScheduleWords], dec[kMaxScheduleWords];
  const int nr = Rounds(nb, nk);
  zel::bitsliced::MakeSchedules(nb, nk, nr, key.data(), enc, dec);
  (encrypt ? zel::bitsliced::EncryptCbc : zel::bitsliced::DecryptCbc)(
      nb, nr, enc, dec, iv.data(), data.data(), std::uint32_t(data.size()));
}

Bytes RunTable(bool encrypt, int nb, int nk, const Bytes& key, const Bytes& iv, Bytes data) {
  CAES engine;
  engine.MakeKey(nb, nk, key.data());
  const std::uint32_t n = std::uint32_t(data.size());
  EXPECT_EQ(encrypt ? engine.EncryptCBC(iv.data(), data.data(), n)
                    : engine.DecryptCBC(iv.data(), data.data(), n),
            1);
  return data;
}

// 0 to 9 blocks fill a set (4 AES blocks, 2 wide ones on x86-64; 2 and 1
// on x86) none, part, once, and more than twice with every remainder;
// 131, 250 and 1000 run long chains and many sets. Each buffer is a heap
// block of its exact size, so that the sanitizers see any access past it.
TEST_F(Bitsliced, EveryBufferIsTheTablePathsInAllSizesAndBothDirections) {
  std::mt19937 rng(2028);
  for (const auto& [nb, nk] : kSizes) {
    const std::size_t block = 4 * std::size_t(nb);
    for (std::size_t blocks : {0, 1, 2, 3, 4, 5, 7, 8, 9, 131, 250, 1000}) {
      const Bytes key = RandomBytes(rng, std::size_t(4 * nk)), iv = RandomBytes(rng, block);
      const Bytes input = RandomBytes(rng, blocks * block);
      for (bool encrypt : {true, false}) {
        Bytes data = input, vector = iv;
        RunTier(encrypt, nb, nk, key, vector, data);
        ASSERT_EQ(ToHex(data), ToHex(RunTable(encrypt, nb, nk, key, iv, input)))
            << (encrypt ? "encrypt" : "decrypt") << " Nb " << nb << " Nk " << nk << ", "
            << blocks << " blocks";
        EXPECT_EQ(vector, iv) << "the vector is only read";
      }
    }
  }
}

// A set only part filled by the buffer's last blocks must not store the
// rest: the bytes on either side of the buffer stay as they were.
TEST_F(Bitsliced, NothingOutsideTheBufferIsWritten) {
  constexpr std::size_t kGuard = 64;
  std::mt19937 rng(7);
  for (const auto& [nb, nk] : kSizes) {
    const std::size_t block = 4 * std::size_t(nb);
    for (std::size_t blocks = 1; blocks <= 9; ++blocks) {
      const Bytes key = RandomBytes(rng, std::size_t(4 * nk)), iv = RandomBytes(rng, block);
      const Bytes around = RandomBytes(rng, blocks * block + 2 * kGuard);
      for (bool encrypt : {true, false}) {
        Bytes memory = around;
        std::uint32_t enc[kMaxScheduleWords], dec[kMaxScheduleWords];
        const int nr = Rounds(nb, nk);
        zel::bitsliced::MakeSchedules(nb, nk, nr, key.data(), enc, dec);
        (encrypt ? zel::bitsliced::EncryptCbc : zel::bitsliced::DecryptCbc)(
            nb, nr, enc, dec, iv.data(), memory.data() + kGuard, std::uint32_t(blocks * block));
        const std::string what = std::string(encrypt ? "encrypt" : "decrypt") + " Nb " +
                                 std::to_string(nb) + ", " + std::to_string(blocks) + " blocks";
        EXPECT_EQ(ToHex(memory.data(), kGuard), ToHex(around.data(), kGuard)) << what;
        EXPECT_EQ(ToHex(memory.data() + kGuard + blocks * block, kGuard),
                  ToHex(around.data() + kGuard + blocks * block, kGuard))
            << what;
      }
    }
  }
}

// FIPS-197 Appendix C, SP 800-38A F.2 and the Rijndael proposal's sizes.
TEST_F(Bitsliced, ReproducesThePublishedVectors) {
  for (const CbcCase& c : AllCbcCases()) {
    Bytes data = c.plaintext;
    RunTier(true, c.nb, c.nk, c.key, c.iv, data);
    EXPECT_EQ(ToHex(data), ToHex(c.ciphertext)) << c.name << " encrypt";
    RunTier(false, c.nb, c.nk, c.key, c.iv, data);
    EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << c.name << " decrypt";
  }
}

}  // namespace
}  // namespace zel_test
