// zelcrypt's calls (tool/cipher_calls.h), the same on both systems, against
// what ZelLib.dll does: the checks in the DLL's order with its codes, over
// 64-bit lengths too, nothing written by a refused call, the published
// vectors of all nine sizes, a call made in chunks equal to one call, and no
// key schedule word left on the stack below the caller.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "api/ZelLib.h"
#include "tests/tool/one_call.h"
#include "tests/vectors/argument_cases.h"
#include "tests/vectors/cbc_cases.h"
#include "tests/wine/reference_rijndael.h"

namespace zel_test {
namespace {

TEST(ToolCalls, CheckArgumentsInTheDllsOrderWithItsCodesAndWriteNothingWhenRefused) {
  for (const ArgumentCase& c : kArgumentCases) {
    SCOPED_TRACE(std::string(Name(c.op)) + ": " + c.what);
    Bytes data(64, 0x5A), iv(32, 0x11), key(64, 0);
    std::copy(c.key.begin(), c.key.end(), key.begin());
    const Bytes data_before = data, iv_before = iv, key_before = key;
    EXPECT_EQ(OneCall(c.op, &data, c.nb, c.nk, &iv, &key, c.length), c.expected);
    if (c.expected == 0) continue;
    EXPECT_EQ(data, data_before);
    EXPECT_EQ(iv, iv_before) << "a refused call writes no vector";
    EXPECT_EQ(key, key_before) << "a refused call writes no key";
  }
}

// A file longer than a 32-bit length is checked whole: the blocks rule over
// all of it, with the call's own code.
TEST(ToolCalls, CheckTheWholeLengthOfAnInputPast4GiB) {
  const std::uint64_t k4GiB = std::uint64_t(1) << 32;
  const struct {
    Op op;
    int nb;
    std::uint64_t length;
    std::uint32_t expected;
  } kCases[] = {
      {Op::kEncrypt, 4, k4GiB, 0},
      {Op::kDecrypt, 4, k4GiB + 16, 0},
      {Op::kEncrypt, 4, k4GiB + 8, ERR_BAD_LENGTH},
      {Op::kDecrypt, 4, k4GiB + 8, ERR_BAD_CIPHER_LENGTH},
      {Op::kEncryptKeys, 6, k4GiB + 8, 0},  // 2^32 + 8 = 24 * 178956971
      {Op::kDecrypt, 6, k4GiB, ERR_BAD_CIPHER_LENGTH},
      {Op::kEncrypt, 8, k4GiB + 16, ERR_BAD_LENGTH},
      {Op::kDecrypt, 8, std::uint64_t(1) << 40, 0},
      {Op::kEncrypt, 4, k4GiB + 1, ERR_BAD_LENGTH},
  };
  for (const auto& c : kCases) {
    Bytes iv(32), key(33, 0);
    key[0] = 'k';
    CipherCall call(CallOf(c.op), c.nb, 4, iv.data(), reinterpret_cast<char*>(key.data()));
    EXPECT_EQ(call.Check(c.length), c.expected) << Name(c.op) << " Nb " << c.nb << ", " << c.length;
  }
}

TEST(ToolCalls, DecryptThePublishedVectors) {
  for (const CbcCase& c : AllCbcCases()) {
    Bytes data = c.ciphertext, iv = c.iv, key = c.key;
    key.push_back(0);
    ASSERT_EQ(OneCall(Op::kDecrypt, &data, c.nb, c.nk, &iv, &key, std::uint32_t(data.size())), 0u)
        << c.name;
    EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << c.name;
    EXPECT_EQ(iv, c.iv) << "decrypt only reads the vector";
  }
}

Bytes RandomBytes(std::mt19937* rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t((*rng)());
  return b;
}

// The chunks of a call chain as one buffer does: split at random block
// boundaries (one block, several, none at all), the output is the
// reference's CBC over the whole buffer, both ways, for all nine sizes.
TEST(ToolCalls, ACallInChunksGivesWhatOneCallOverTheWholeGives) {
  std::mt19937 rng(3200);
  for (int nb : {4, 6, 8}) {
    for (int nk : {4, 6, 8}) {
      SCOPED_TRACE("Nb " + std::to_string(nb) + " Nk " + std::to_string(nk));
      const std::size_t block = 4 * std::size_t(nb), blocks = 37;
      const Bytes plain = RandomBytes(&rng, block * blocks);
      Bytes key = RandomBytes(&rng, 4 * std::size_t(nk));
      key.push_back(0);
      const ReferenceRijndael reference(nb, nk, key.data());

      Bytes data = plain, iv(block);
      CipherCall encrypting(zel::Call::kEncrypt, nb, nk, iv.data(),
                            reinterpret_cast<char*>(key.data()));
      ASSERT_EQ(encrypting.Check(data.size()), 0u);
      ASSERT_EQ(encrypting.Draw(), 0u);
      for (std::size_t at = 0; at < data.size();) {
        const std::size_t n = std::min<std::size_t>(block * (rng() % 6), data.size() - at);
        encrypting.Run(data.data() + at, std::uint32_t(n));
        at += n;
      }
      Bytes expected = plain;
      reference.EncryptCbc(iv.data(), expected.data(), expected.size(),
                           [](std::size_t, const State&) {});
      EXPECT_EQ(ToHex(data), ToHex(expected)) << "encrypted in chunks";

      CipherCall decrypting(zel::Call::kDecrypt, nb, nk, iv.data(),
                            reinterpret_cast<char*>(key.data()));
      for (std::size_t at = 0; at < data.size();) {
        const std::size_t n = std::min<std::size_t>(block * (1 + rng() % 5), data.size() - at);
        decrypting.Run(data.data() + at, std::uint32_t(n));
        at += n;
      }
      EXPECT_EQ(ToHex(data), ToHex(plain)) << "decrypted in other chunks";
    }
  }
}

TEST(ToolCalls, RoundTripAllNineSizesThroughBothEncryptCalls) {
  std::mt19937 rng(1220);
  for (int nb : {4, 6, 8}) {
    for (int nk : {4, 6, 8}) {
      SCOPED_TRACE("Nb " + std::to_string(nb) + " Nk " + std::to_string(nk));
      const Bytes plain = RandomBytes(&rng, std::size_t(4 * nb * 5));
      const auto length = std::uint32_t(plain.size());
      Bytes data = plain, iv(std::size_t(4 * nb), 0), key(33, 0);
      for (int i = 0; i < 4 * nk; ++i) key[std::size_t(i)] = std::uint8_t('a' + i % 26);
      ASSERT_EQ(OneCall(Op::kEncrypt, &data, nb, nk, &iv, &key, length), 0u);
      EXPECT_NE(data, plain);
      EXPECT_NE(iv, Bytes(iv.size(), 0)) << "a fresh random vector is handed back";
      ASSERT_EQ(OneCall(Op::kDecrypt, &data, nb, nk, &iv, &key, length), 0u);
      EXPECT_EQ(data, plain);

      Bytes fresh(std::size_t(4 * nk) + 1, 0);
      ASSERT_EQ(OneCall(Op::kEncryptKeys, &data, nb, nk, &iv, &fresh, length), 0u);
      EXPECT_NE(Bytes(fresh.begin(), fresh.end() - 1), Bytes(std::size_t(4 * nk), 0));
      EXPECT_EQ(fresh.back(), 0) << "the byte after the key stays";
      ASSERT_EQ(OneCall(Op::kDecrypt, &data, nb, nk, &iv, &fresh, length), 0u);
      EXPECT_EQ(data, plain);
    }
  }
}

// The dead stack below a call, painted before it and read after it from a
// frame at the caller's own depth (the reads are of memory the sanitizer
// knows as dead frames). Painted from the top down, so that a system that
// commits its stack a page at a time as it grows (Windows) commits it.
constexpr std::size_t kDeadBytes = 65536;
constexpr std::uint8_t kPaint = 0xA5;

__attribute__((noinline, no_sanitize_address)) void PaintBelow(std::uint8_t* top) {
  std::uint8_t* end = static_cast<std::uint8_t*>(__builtin_frame_address(0)) - 256;
  for (std::uint8_t* p = end; p-- > top - kDeadBytes;)
    *reinterpret_cast<volatile std::uint8_t*>(p) = kPaint;
}

__attribute__((noinline, no_sanitize_address)) void CopyBelow(const std::uint8_t* top,
                                                              std::uint8_t* out) {
  for (std::size_t i = 0; i + 1024 < kDeadBytes; ++i)
    out[i] = *reinterpret_cast<const volatile std::uint8_t*>(top - kDeadBytes + i);
}

// Two chunks, so that the chain between them is made too.
__attribute__((noinline)) void RunTwoChunks(Op op, int nk, Bytes* data, Bytes* iv, Bytes* key) {
  CipherCall call(CallOf(op), 4, nk, iv->data(), reinterpret_cast<char*>(key->data()));
  ASSERT_EQ(call.Check(data->size()), 0u);
  ASSERT_EQ(call.Draw(), 0u);
  call.Run(data->data(), 16 * 9);
  call.Run(data->data() + 16 * 9, std::uint32_t(data->size() - 16 * 9));
}

TEST(ToolCalls, LeaveNoKeyScheduleWordOnTheStack) {
  static std::uint8_t dead[kDeadBytes];
  for (int nk : {4, 6, 8}) {
    for (Op op : {Op::kEncrypt, Op::kDecrypt}) {
      std::mt19937 rng(std::uint32_t(nk * 10 + int(op)));
      Bytes key(4 * std::size_t(nk) + 1, 0);
      for (int i = 0; i < 4 * nk; ++i) key[std::size_t(i)] = std::uint8_t(rng() | 1);
      Bytes data = RandomBytes(&rng, 16 * 17), iv = RandomBytes(&rng, 16);
      volatile std::uint8_t here = 0;
      std::uint8_t* top = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(&here) &
                                                          ~std::uintptr_t(15));
      PaintBelow(top);
      RunTwoChunks(op, nk, &data, &iv, &key);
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
      EXPECT_EQ(found, 0u) << Name(op) << " Nk " << nk << ": key schedule words left on the stack";
    }
  }
}

}  // namespace
}  // namespace zel_test
