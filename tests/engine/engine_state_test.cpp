// The engine's tables, key schedule shape and wiping, seen from inside.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "cipher/engine.h"
#include "tests/engine/engine_access.h"
#include "tests/vectors/hex.h"

namespace zel_test {
namespace {

bool AllZero(const std::uint8_t* begin, const std::uint8_t* end) {
  return std::all_of(begin, end, [](std::uint8_t b) { return b == 0; });
}

Bytes Snapshot(const std::uint8_t* begin, const std::uint8_t* end) {
  return Bytes(begin, end);
}

TEST(EngineTables, HaveTheirDefiningValues) {
  CAES engine;
  CAESTestAccess v(engine);
  EXPECT_EQ(v.sbox()[0x00], 0x63);
  EXPECT_EQ(v.sbox()[0x53], 0xED);  // FIPS-197 5.1.1 worked example
  EXPECT_EQ(v.inv_sbox()[0x63], 0x00);
  EXPECT_EQ(v.enc_table()[0], 0xA56363C6u);
  EXPECT_EQ(v.dec_table()[0], 0x50A7F451u);
  EXPECT_EQ(v.round_const()[8], 0x1Bu);
  EXPECT_EQ(v.round_const()[29], 0x91u);
  EXPECT_EQ(v.pow_tab()[255], 1);
  EXPECT_EQ(v.log_tab()[1], 255);
  EXPECT_EQ(v.log_tab()[0], 0);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(v.inv_sbox()[v.sbox()[x]], x) << x;
  EXPECT_EQ(v.nb(), 0);
  EXPECT_EQ(v.nk(), 0);
  EXPECT_EQ(v.nr(), 0);
  EXPECT_TRUE(AllZero(v.key_begin(), v.key_end()));
}

// Rounds for every block/key size, and where the schedule stops: exactly
// (nr + 1) * nb words are written, also in the middle of a key group.
TEST(EngineKeySchedule, HasExactlyTheRoundsAndWordsOfEachSize) {
  struct Shape {
    int nb, nk, nr;
  };
  const Shape shapes[] = {{4, 4, 10}, {4, 6, 12}, {4, 8, 14}, {6, 4, 12}, {6, 6, 12},
                          {6, 8, 14}, {8, 4, 14}, {8, 6, 14}, {8, 8, 14}};
  const Bytes key(32, 0xA5);
  for (const Shape& s : shapes) {
    CAES engine;
    engine.MakeKey(s.nb, s.nk, key.data());
    CAESTestAccess v(engine);
    EXPECT_EQ(v.nr(), s.nr) << s.nb << "x" << s.nk;
    const int total = (s.nr + 1) * s.nb;
    EXPECT_NE(v.enc_key()[total - 1], 0u) << s.nb << "x" << s.nk;
    for (int i = total; i < 120; ++i)
      ASSERT_EQ(v.enc_key()[i], 0u) << s.nb << "x" << s.nk << " @" << i;
  }
}

TEST(EngineKeySchedule, ReverseScheduleCopiesOuterRoundsAndMixesTheMiddle) {
  CAES engine;
  const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
  engine.MakeKey(6, 6, key.data());
  CAESTestAccess v(engine);
  const int nb = 6, nr = 12;
  for (int j = 0; j < nb; ++j) {
    EXPECT_EQ(v.dec_key()[j], v.enc_key()[nr * nb + j]);
    EXPECT_EQ(v.dec_key()[nr * nb + j], v.enc_key()[j]);
  }
  int differing = 0;
  for (int k = 1; k < nr; ++k)
    for (int j = 0; j < nb; ++j)
      differing += v.dec_key()[k * nb + j] != v.enc_key()[(nr - k) * nb + j];
  EXPECT_GT(differing, 0);
}

TEST(EngineKeySchedule, ShiftTablesFor4WordBlocks) {
  CAES engine;
  const Bytes key(16, 1);
  engine.MakeKey(4, 4, key.data());
  CAESTestAccess v(engine);
  const std::uint8_t forward[4][3] = {{1, 2, 3}, {2, 3, 0}, {3, 0, 1}, {0, 1, 2}};
  const std::uint8_t reverse[4][3] = {{3, 2, 1}, {0, 3, 2}, {1, 0, 3}, {2, 1, 0}};
  EXPECT_EQ(0, std::memcmp(v.enc_shift(), forward, sizeof forward));
  EXPECT_EQ(0, std::memcmp(v.dec_shift(), reverse, sizeof reverse));
}

TEST(EngineKeySchedule, ReadsExactlyFourNkBytesAndTreatsZeroAsAKeyByte) {
  Bytes key_a = FromHex("00112233000000000000000000000000ffffffff");
  Bytes key_b = key_a;
  key_b[16] = 0x00;  // past the 16 key bytes: must not matter
  Bytes key_c = key_a;
  key_c[15] = 0x01;  // inside the key, after zero bytes: must matter
  CAES engine;
  const Bytes iv(16, 0);
  auto encrypt = [&](const Bytes& key) {
    Bytes block(16, 0x5A);
    engine.MakeKey(4, 4, key.data());
    engine.EncryptCBC(iv.data(), block.data(), 16);
    return block;
  };
  EXPECT_EQ(encrypt(key_a), encrypt(key_b));
  EXPECT_NE(encrypt(key_a), encrypt(key_c));
}

// Every buffer operation, whatever its result, ends with the key part zero
// and the constant part as it was built.
TEST(EngineWipe, EveryBufferOperationClearsTheKeyPart) {
  struct Op {
    const char* name;
    std::uint32_t length;
    bool decrypt;
    std::int32_t result;
  };
  const Op ops[] = {{"encrypt 2 blocks", 64, false, 1},   {"decrypt 2 blocks", 64, true, 1},
                    {"encrypt 0 bytes", 0, false, 1},     {"decrypt 0 bytes", 0, true, 1},
                    {"encrypt bad length", 33, false, 0}, {"decrypt bad length", 31, true, 0}};
  const Bytes key(32, 0x3C), iv(32, 0x77);
  for (const Op& op : ops) {
    CAES engine;
    CAESTestAccess v(engine);
    const Bytes constants = Snapshot(v.constant_begin(), v.constant_end());
    Bytes data(64, 0xEE);
    const Bytes before = data;
    engine.MakeKey(8, 8, key.data());
    const std::int32_t r = op.decrypt ? engine.DecryptCBC(iv.data(), data.data(), op.length)
                                      : engine.EncryptCBC(iv.data(), data.data(), op.length);
    EXPECT_EQ(r, op.result) << op.name;
    EXPECT_TRUE(AllZero(v.key_begin(), v.key_end())) << op.name;
    EXPECT_EQ(Snapshot(v.constant_begin(), v.constant_end()), constants) << op.name;
    if (op.result == 0 || op.length == 0) {
      EXPECT_EQ(data, before) << op.name << ": the buffer must be untouched";
    }
  }
}

TEST(EngineWipe, WithoutAKeyEveryLengthIsRefused) {
  CAES engine;
  Bytes data(32, 1);
  const Bytes before = data, iv(16, 0);
  EXPECT_EQ(engine.EncryptCBC(iv.data(), data.data(), 32), 0);
  EXPECT_EQ(engine.DecryptCBC(iv.data(), data.data(), 0), 0);
  EXPECT_EQ(data, before);
}

// The destructor's zeroing must survive optimisation: the object's storage is
// inspected after the destructor has run (placement new keeps it ours).
TEST(EngineWipe, DestructorLeavesEveryFieldZero) {
  alignas(CAES) static unsigned char storage[sizeof(CAES)];
  CAES* engine = new (storage) CAES();
  const Bytes key(32, 0xC3), iv(32, 0);
  Bytes data(64, 9);
  engine->MakeKey(8, 8, key.data());  // leave key material in the engine
  const std::size_t begin = CAESTestAccess::FieldsBegin(*engine);
  const std::size_t end = CAESTestAccess::FieldsEnd(*engine);
  ASSERT_FALSE(AllZero(storage + begin, storage + end));
  engine->~CAES();
  EXPECT_TRUE(AllZero(storage + begin, storage + end));
}

}  // namespace
}  // namespace zel_test
