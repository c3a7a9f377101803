// libzellib.so.1's three calls, through the shared library itself, against
// what ZelLib.dll does:
// - the argument checks in the DLL's order, with its codes;
// - nothing written by a refused call;
// - the vector, then the key, each word stored low byte first, as the DLL
//   stores its generator's bytes. The Linux calls draw one word per request;
// - a failed draw ending the call with the DLL's code;
// - the published vectors of all nine sizes;
// - the code in errno, 0 on success;
// - calls side by side on many threads;
// - the stack below the caller burnt below everything a call wrote, with no
//   key schedule word left in it.
// The test program's own getrandom (fake_getrandom_linux.h) stands in for
// the C library's inside the library too: the dynamic linker binds the
// library's reference to the program's definition.

#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "api/ZelLib.h"
#include "api/argument_checks.h"
#include "tests/tool/fake_getrandom_linux.h"
#include "tests/vectors/argument_cases.h"
#include "tests/vectors/cbc_cases.h"
#include "tests/wine/reference_rijndael.h"

namespace zel_test {
namespace {

// Makes one call; returns 0 on success, else the code it left in errno. The
// result and errno must agree.
std::uint32_t Call(Op op, Bytes* data, int nb, int nk, Bytes* iv, Bytes* key,
                   std::uint32_t length) {
  char* k = reinterpret_cast<char*>(key->data());
  errno = EBADF;  // replaced on every path
  int ok;
  switch (op) {
    case Op::kEncrypt:
      ok = zellib_encrypt(data->data(), nb, nk, iv->data(), k, length);
      break;
    case Op::kEncryptKeys:
      ok = zellib_encryptKeys(data->data(), nb, nk, iv->data(), k, length);
      break;
    default:
      ok = zellib_decrypt(data->data(), nb, nk, iv->data(), k, length);
      break;
  }
  const auto code = std::uint32_t(errno);
  EXPECT_TRUE(ok == 0 || ok == 1) << ok;
  EXPECT_EQ(ok == 1, code == 0) << "the result and errno disagree: errno " << code;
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

class LibraryCalls : public ::testing::Test {
 protected:
  void SetUp() override { ResetFakeRandom(); }
  void TearDown() override { ResetFakeRandom(); }
};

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

TEST_F(LibraryCalls, ChecksArgumentsInTheDllsOrderWithItsCodes) {
  for (const ArgumentCase& c : kArgumentCases) ExpectChecked(c);
  for (const ArgumentCase& c : kByteCountCases) ExpectChecked(c);
}
TEST_F(LibraryCalls, TheLargestLengthIsTheLastWholeBlockOfA32BitLength) {
  for (int nb : {4, 6, 8}) {
    const std::uint32_t block = 4u * std::uint32_t(nb), largest = 0xFFFFFFFFu / block * block;
    // The checks pass it and refuse one byte less, without touching data.
    auto count = [](const char*) { return std::size_t(0); };
    EXPECT_EQ(zel::CheckArguments(nb, 4, "", largest, ERR_BAD_CIPHER_LENGTH, count), 0u);
    EXPECT_EQ(zel::CheckArguments(nb, 4, "", largest - 1, ERR_BAD_CIPHER_LENGTH, count),
              ERR_BAD_CIPHER_LENGTH);
  }
}

TEST_F(LibraryCalls, DecryptsThePublishedVectors) {
  for (const CbcCase& c : AllCbcCases()) {
    Bytes data = c.ciphertext, iv = c.iv, key = c.key;
    key.push_back(0);
    ASSERT_EQ(Call(Op::kDecrypt, &data, c.nb, c.nk, &iv, &key, std::uint32_t(data.size())), 0u)
        << c.name;
    EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << c.name;
    EXPECT_EQ(iv, c.iv) << "decrypt only reads the vector";
  }
}

// With the vector's words queued as the draws, encrypt must hand back that
// vector and the published ciphertext: the words are written low byte first,
// one request of four bytes each.
TEST_F(LibraryCalls, EncryptsThePublishedVectorsWithTheVectorItDraws) {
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
TEST_F(LibraryCalls, EncryptKeysDrawsTheVectorThenTheKey) {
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

TEST_F(LibraryCalls, RoundTripsAllNineSizesThroughBothEncryptCalls) {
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
TEST_F(LibraryCalls, AFailedDrawEndsTheCallWithTheDllsCode) {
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

// errno carries the code: 0 after a call that succeeded, whatever the
// thread's errno was before, and the call's own code after one that failed.
TEST_F(LibraryCalls, LeavesItsCodeInErrnoOnEveryPath) {
  const struct {
    int before;
    int nb;
    std::uint32_t length;
    std::uint32_t expected;
  } kCases[] = {
      {ENOENT, 4, 32, 0},
      {int(ERR_BAD_LENGTH), 4, 32, 0},
      {0, 5, 32, ERR_BAD_BLOCK_SIZE},
      {EINTR, 4, 0, ERR_BAD_LENGTH},
  };
  for (const auto& c : kCases) {
    Bytes data(32, 7), iv(16, 0);
    char key[33] = "0123456789abcdef0123456789abcdef";
    errno = c.before;
    const int ok = zellib_encrypt(data.data(), c.nb, 8, iv.data(), key, c.length);
    const int code = errno;
    EXPECT_EQ(ok, c.expected == 0 ? 1 : 0) << c.before;
    EXPECT_EQ(std::uint32_t(code), c.expected) << "errno before the call: " << c.before;
  }
}

// Calls side by side: threads that each run every size's round trip and
// published vectors, and threads whose calls fail, all at once. Each must
// get its own results and its own code in its own errno.
TEST_F(LibraryCalls, RunSideBySideOnManyThreads) {
  constexpr int kThreads = 12, kRounds = 40;
  const std::vector<CbcCase> published = AllCbcCases();
  std::atomic<int> wrong{0}, started{0};
  auto work = [&](int id) {
    std::mt19937 rng(std::uint32_t(1000 + id));
    started.fetch_add(1);
    while (started.load() < kThreads) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      if (id % 4 == 3) {  // a failing caller: its code, never another's 0
        Bytes data(40, 1), iv(16, 0);
        char key[33] = "k";
        const int ok = zellib_decrypt(data.data(), 4, 4, iv.data(), key, 40);
        if (ok != 0 || errno != int(ERR_BAD_CIPHER_LENGTH)) ++wrong;
        continue;
      }
      const CbcCase& c = published[std::size_t(round) % published.size()];
      Bytes data = c.ciphertext, key = c.key;
      key.push_back(0);
      if (zellib_decrypt(data.data(), c.nb, c.nk, c.iv.data(), reinterpret_cast<char*>(key.data()),
                         std::uint32_t(data.size())) != 1 ||
          errno != 0 || data != c.plaintext)
        ++wrong;
      const int nb = 4 + 2 * (round % 3), nk = 4 + 2 * (round / 3 % 3);
      Bytes plain(std::size_t(4 * nb * (1 + round % 17))), iv(std::size_t(4 * nb)), fresh(33, 0);
      for (auto& b : plain) b = std::uint8_t(rng());
      data = plain;
      const auto length = std::uint32_t(data.size());
      char* k = reinterpret_cast<char*>(fresh.data());
      if (zellib_encryptKeys(data.data(), nb, nk, iv.data(), k, length) != 1 || data == plain ||
          zellib_decrypt(data.data(), nb, nk, iv.data(), k, length) != 1 || data != plain)
        ++wrong;
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(work, id);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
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

TEST_F(LibraryCalls, LeaveNoKeyScheduleWordOnTheStack) {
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
      std::uint8_t* top = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(&here) &
                                                          ~std::uintptr_t(15));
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
}

// The burn after a call reaches below everything the call wrote. The burnt
// range is the longest run of zeros in the dead stack; below it there may
// be only paint, but for the frames of the burn's own callees (the
// sanitizer's, in the instrumented build: a few hundred bytes at most). A
// body that grew deeper than the burn would leave its frames there instead,
// on whichever engine path runs deepest.
TEST_F(LibraryCalls, TheBurnReachesBelowEverythingTheCallWrote) {
  static std::uint8_t dead[kDeadBytes];
  constexpr std::size_t kLimit = kDeadBytes - 1024, kBurnCallees = 512;
  for (Op op : {Op::kEncrypt, Op::kEncryptKeys, Op::kDecrypt}) {
    for (int nb : {4, 6, 8}) {
      for (int nk : {4, 6, 8}) {
        SCOPED_TRACE(std::string(Name(op)) + " Nb " + std::to_string(nb) + " Nk " +
                     std::to_string(nk));
        Bytes data(std::size_t(4 * nb * 9), 0x3C), iv(std::size_t(4 * nb), 0), key(33, 0);
        for (int i = 0; i < 4 * nk; ++i) key[std::size_t(i)] = std::uint8_t('A' + i);
        volatile std::uint8_t here = 0;
        std::uint8_t* top = reinterpret_cast<std::uint8_t*>(
            reinterpret_cast<std::uintptr_t>(&here) & ~std::uintptr_t(15));
        PaintBelow(top);
        ASSERT_EQ(Call(op, &data, nb, nk, &iv, &key, std::uint32_t(data.size())), 0u);
        CopyBelow(top, dead);
        std::size_t burn_low = 0, burn_size = 0;  // the longest run of zeros
        for (std::size_t i = 0; i < kLimit;) {
          std::size_t j = i;
          while (j < kLimit && dead[j] == 0) ++j;
          if (j - i > burn_size) burn_low = i, burn_size = j - i;
          i = j + 1;
        }
        ASSERT_GE(burn_size, 8192u) << "no burnt range found";
        std::size_t deepest = 0;  // the deepest byte that is not paint
        while (deepest < burn_low && dead[deepest] == kPaint) ++deepest;
        ASSERT_GT(deepest, 0u) << "the call reached below the painted range";
        EXPECT_LE(burn_low - deepest, kBurnCallees)
            << "the call wrote " << burn_low - deepest << " bytes below its burn, down to "
            << kDeadBytes - deepest << " bytes under the caller";
      }
    }
  }
}

}  // namespace
}  // namespace zel_test
