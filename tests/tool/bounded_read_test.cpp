// Reading a stream of unknown length against a limit: everything up to the
// limit is read whole, one byte more is refused, and an endless or failing
// source ends the read without reading on or growing past limit + 1 bytes.

#include "tool/bounded_read.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A source of `total` bytes (byte i is i * 7 mod 251), handed out at most
// `chunk` at a time; once `fail_at` bytes are out, every read fails.
class Source {
 public:
  Source(std::uint64_t total, std::size_t chunk,
         std::uint64_t fail_at = std::numeric_limits<std::uint64_t>::max())
      : total_(total), chunk_(chunk), fail_at_(fail_at) {}

  ReadSome Reader() {
    return [this](std::uint8_t* buffer, std::size_t size) -> long long {
      if (failed_) ++reads_after_failure_;
      if (served_ >= fail_at_) {
        failed_ = true;
        return -1;
      }
      const std::uint64_t n = std::min<std::uint64_t>({size, chunk_, total_ - served_});
      for (std::uint64_t i = 0; i < n; ++i) buffer[i] = Byte(served_ + i);
      served_ += n;
      return (long long)n;
    };
  }

  static std::uint8_t Byte(std::uint64_t i) { return std::uint8_t(i * 7 % 251); }
  std::uint64_t served() const { return served_; }
  int reads_after_failure() const { return reads_after_failure_; }

 private:
  std::uint64_t total_;
  std::size_t chunk_;
  std::uint64_t fail_at_;
  std::uint64_t served_ = 0;
  bool failed_ = false;
  int reads_after_failure_ = 0;
};

constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();

TEST(BoundedRead, ReadsEverythingUpToTheLimitAndRefusesOneByteMore) {
  const struct {
    const char* what;
    std::uint64_t total;
    std::uint64_t limit;
    std::uint64_t expected_length;  // the size hint
    std::size_t chunk;
    ReadStatus status;
  } kCases[] = {
      {"empty", 0, 4096, 0, 4096, ReadStatus::kDone},
      {"small pieces", 1000, 4096, 0, 7, ReadStatus::kDone},
      {"exactly the limit", 4096, 4096, 0, 4096, ReadStatus::kDone},
      {"exactly the limit, byte by byte", 300, 300, 0, 1, ReadStatus::kDone},
      {"more than the first buffer", 200000, 1 << 20, 0, 65536, ReadStatus::kDone},
      {"a hint that is right", 5000, 1 << 20, 5000, 5000, ReadStatus::kDone},
      {"a hint that is short", 70000, 1 << 20, 100, 4096, ReadStatus::kDone},
      {"one byte over the limit", 4097, 4096, 0, 4096, ReadStatus::kTooLong},
      {"one byte over, byte by byte", 301, 300, 0, 1, ReadStatus::kTooLong},
      {"an endless stream", kEndless, 100000, 0, 65536, ReadStatus::kTooLong},
      {"an endless stream and a hint at the limit", kEndless, 100000, 100000, 1 << 20,
       ReadStatus::kTooLong},
      {"a known length over the limit", 100001, 100000, 100001, 1 << 20, ReadStatus::kTooLong},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Source source(c.total, c.chunk);
    std::vector<std::uint8_t> out(3, 0xAA);  // replaced
    EXPECT_EQ(ReadBounded(source.Reader(), c.limit, c.expected_length, &out), c.status);
    EXPECT_LE(source.served(), c.limit + 1) << "read past the byte that decides";
    EXPECT_LE(out.capacity(), std::max<std::size_t>(c.limit + 1, 3)) << "grew past limit + 1";
    if (c.status != ReadStatus::kDone) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), c.total);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], Source::Byte(i)) << i;
  }
}

TEST(BoundedRead, ARightHintReadsIntoOneBuffer) {
  Source source(5000, 1 << 20);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(ReadBounded(source.Reader(), 1 << 20, 5000, &out), ReadStatus::kDone);
  EXPECT_EQ(out.size(), 5000u);
  EXPECT_EQ(out.capacity(), 5001u) << "the hint and one byte to see the end";
}

TEST(BoundedRead, AKnownLengthOverTheLimitIsRefusedBeforeAnythingIsRead) {
  Source source(kEndless, 4096);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(ReadBounded(source.Reader(), 4096, 4097, &out), ReadStatus::kTooLong);
  EXPECT_EQ(source.served(), 0u);
  EXPECT_EQ(out.capacity(), 0u);
}

TEST(BoundedRead, AFailingSourceEndsTheReadEmpty) {
  for (std::uint64_t fail_at : {0ull, 10ull, 70000ull}) {
    Source source(kEndless, 4096, fail_at);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(ReadBounded(source.Reader(), 1 << 20, 0, &out), ReadStatus::kFailed) << fail_at;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(source.reads_after_failure(), 0) << "read on after the failure";
  }
}

TEST(BoundedRead, ASourceThatClaimsMoreThanItWasAskedIsAFailure) {
  std::vector<std::uint8_t> out;
  const ReadSome liar = [](std::uint8_t*, std::size_t size) { return (long long)size + 1; };
  EXPECT_EQ(ReadBounded(liar, 4096, 0, &out), ReadStatus::kFailed);
}

}  // namespace
