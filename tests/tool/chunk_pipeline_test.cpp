// The pipeline that streams a call through reused buffers
// (tool/chunk_pipeline.h), on inputs made here: buffers of a few blocks so
// that every run has many chunks, reads that bring fewer bytes than asked
// as a pipe does. The output is one call's over the whole input; the length
// rules are the call's over the whole input; a failing read, write or
// delivery stops the run where it should, and nothing is written before the
// vector and key are delivered.

#include "tool/chunk_pipeline.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "api/ZelLib.h"
#include "tests/vectors/hex.h"
#include "tests/wine/reference_rijndael.h"

namespace zel_test {
namespace {

// An input and an output in memory, with the failures a test asks for.
struct FakeIo {
  Bytes input;
  std::size_t longest_read = ~std::size_t(0);  // a pipe brings at most this much per read
  std::size_t fail_read = ~std::size_t(0);     // this read (0-based) fails
  std::size_t fail_write = ~std::size_t(0);    // this write fails
  bool endless = false;                        // the input never ends
  bool deliver_ok = true;

  std::size_t at = 0, reads = 0, writes = 0;
  Bytes output;
  bool delivered = false, written_before_delivery = false;

  PipelineIo Io() {
    PipelineIo io;
    io.read = [this](std::uint8_t* buffer, std::size_t size) -> long long {
      if (reads++ == fail_read) return -1;
      std::size_t n = std::min(size, longest_read);
      if (endless) {
        std::fill(buffer, buffer + n, std::uint8_t(reads));
        return (long long)n;
      }
      n = std::min(n, input.size() - at);
      std::copy(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + n), buffer);
      at += n;
      return (long long)n;
    };
    io.write = [this](const std::uint8_t* data, std::size_t size) {
      if (!delivered) written_before_delivery = true;
      if (writes++ == fail_write) return false;
      output.insert(output.end(), data, data + size);
      return true;
    };
    io.deliver = [this] {
      delivered = true;
      return deliver_ok;
    };
    return io;
  }
};

Bytes RandomBytes(std::mt19937* rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t((*rng)());
  return b;
}

// The key and vector of a run, kept so that the result can be checked.
struct Keys {
  Bytes iv, key;
  Keys(std::mt19937* rng, int nb, int nk) : iv(RandomBytes(rng, 4 * std::size_t(nb))) {
    key = RandomBytes(rng, 4 * std::size_t(nk));
    key.push_back(0);
  }
};

PipelineResult Stream(zel::Call op, int nb, int nk, Keys* keys, FakeIo* io, std::uint64_t known,
                      std::size_t buffer) {
  CipherCall call(op, nb, nk, keys->iv.data(), reinterpret_cast<char*>(keys->key.data()));
  return RunPipeline(&call, io->Io(), known, buffer);
}

// Every size, both ways, inputs of one chunk, a few, an exact number of
// them (the end is found by one more read), with the length known or not,
// and with reads that bring a few bytes at a time: the output is the
// reference's CBC over the whole input.
TEST(ChunkPipeline, TheOutputIsOneCallsOverTheWholeInput) {
  const struct {
    std::size_t buffer;
    std::size_t blocks;
    std::size_t longest_read;
    bool known;
  } kCases[] = {
      {112, 1, ~std::size_t(0), true},
      {112, 3, 7, false},
      {112, 40, ~std::size_t(0), true},
      {112, 40, 13, false},
      {32, 12, 5, true},
      {96, 16, ~std::size_t(0), false},
      {4096, 700, 1000, false},
  };
  std::mt19937 rng(32);
  for (int nb : {4, 6, 8}) {
    for (int nk : {4, 6, 8}) {
      for (const auto& c : kCases) {
        const std::size_t block = 4 * std::size_t(nb);
        SCOPED_TRACE("Nb " + std::to_string(nb) + " Nk " + std::to_string(nk) + ", buffer " +
                     std::to_string(c.buffer) + ", " + std::to_string(c.blocks) + " blocks");
        const Bytes plain = RandomBytes(&rng, block * c.blocks);
        Keys keys(&rng, nb, nk);
        const ReferenceRijndael reference(nb, nk, keys.key.data());
        const std::uint64_t known = c.known ? plain.size() : kUnknownLength;

        FakeIo encrypting;
        encrypting.input = plain;
        encrypting.longest_read = c.longest_read;
        const PipelineResult e =
            Stream(zel::Call::kEncrypt, nb, nk, &keys, &encrypting, known, c.buffer);
        ASSERT_EQ(e.outcome, PipelineOutcome::kDone) << e.code;
        EXPECT_EQ(e.read, plain.size());
        EXPECT_EQ(e.written, plain.size());
        Bytes expected = plain;
        reference.EncryptCbc(keys.iv.data(), expected.data(), expected.size(),
                             [](std::size_t, const State&) {});
        EXPECT_EQ(ToHex(encrypting.output), ToHex(expected)) << "encrypted";

        FakeIo decrypting;
        decrypting.input = encrypting.output;
        decrypting.longest_read = c.longest_read;
        const PipelineResult d =
            Stream(zel::Call::kDecrypt, nb, nk, &keys, &decrypting, known, c.buffer);
        ASSERT_EQ(d.outcome, PipelineOutcome::kDone) << d.code;
        EXPECT_EQ(ToHex(decrypting.output), ToHex(plain)) << "decrypted";
      }
    }
  }
}

// The call's length rules over the whole input: refused before anything is
// drawn or written when the input ends within the first buffer; a longer
// stream has its whole blocks written before a partial last block is
// refused; an input that does not bring its known length is a change.
TEST(ChunkPipeline, KeepsTheCallsLengthRulesOverTheWholeInput) {
  const struct {
    const char* what;
    zel::Call op;
    int nb;
    std::size_t length;
    std::uint64_t known;
    std::size_t buffer;
    PipelineOutcome outcome;
    std::uint32_t code;
    std::size_t written;
    bool delivered;
  } kCases[] = {
      {"empty", zel::Call::kEncrypt, 4, 0, kUnknownLength, 64, PipelineOutcome::kRefused,
       ERR_BAD_LENGTH, 0, false},
      {"empty, decrypt", zel::Call::kDecrypt, 4, 0, kUnknownLength, 64, PipelineOutcome::kRefused,
       ERR_BAD_LENGTH, 0, false},
      {"17 bytes in one buffer", zel::Call::kEncrypt, 4, 17, kUnknownLength, 64,
       PipelineOutcome::kRefused, ERR_BAD_LENGTH, 0, false},
      {"40 bytes in one buffer, decrypt", zel::Call::kDecrypt, 4, 40, kUnknownLength, 64,
       PipelineOutcome::kRefused, ERR_BAD_CIPHER_LENGTH, 0, false},
      {"a last partial block after three buffers", zel::Call::kEncrypt, 4, 96 + 5, kUnknownLength,
       32, PipelineOutcome::kRefused, ERR_BAD_LENGTH, 96, true},
      {"a last block and a partial one", zel::Call::kDecrypt, 4, 96 + 16 + 5, kUnknownLength, 32,
       PipelineOutcome::kRefused, ERR_BAD_CIPHER_LENGTH, 96 + 16, true},
      {"24-byte blocks: one buffer is 48 bytes of 64", zel::Call::kEncryptKeys, 6, 48 * 3 + 24,
       kUnknownLength, 64, PipelineOutcome::kDone, 0, 48 * 3 + 24, true},
      {"24-byte blocks, partial", zel::Call::kDecrypt, 6, 48 * 3 + 16, kUnknownLength, 64,
       PipelineOutcome::kRefused, ERR_BAD_CIPHER_LENGTH, 48 * 3, true},
      {"the known length", zel::Call::kEncrypt, 4, 64, 64, 32, PipelineOutcome::kDone, 0, 64, true},
      {"shorter than it was", zel::Call::kEncrypt, 4, 48, 64, 32, PipelineOutcome::kLengthChanged,
       0, 32, true},
      {"longer than it was", zel::Call::kEncrypt, 4, 96, 64, 32, PipelineOutcome::kLengthChanged, 0,
       64, true},
      {"shorter, within the first buffer", zel::Call::kDecrypt, 4, 16, 32, 64,
       PipelineOutcome::kLengthChanged, 0, 0, false},
  };
  std::mt19937 rng(33);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Keys keys(&rng, c.nb, 4);
    const Bytes iv_before = keys.iv;
    FakeIo io;
    io.input = RandomBytes(&rng, c.length);
    const PipelineResult r = Stream(c.op, c.nb, 4, &keys, &io, c.known, c.buffer);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.written, c.written);
    EXPECT_EQ(io.output.size(), c.written);
    EXPECT_EQ(io.delivered, c.delivered);
    if (!c.delivered && c.op != zel::Call::kDecrypt) {
      EXPECT_EQ(keys.iv, iv_before) << "a vector was drawn for a refused input";
    }
  }
}

// A failure stops the run: after a failed read, only the chunks before it
// are written; after a failed write of an endless input, reading stops too;
// a failed delivery comes before any write and any read ahead.
TEST(ChunkPipeline, AFailureStopsTheRunWhereItHappened) {
  std::mt19937 rng(34);
  Keys keys(&rng, 4, 8);

  FakeIo bad_read;
  bad_read.input = RandomBytes(&rng, 32 * 10);
  bad_read.fail_read = 4;  // one read per 32-byte chunk: the fifth chunk
  PipelineResult r = Stream(zel::Call::kEncrypt, 4, 8, &keys, &bad_read, kUnknownLength, 32);
  EXPECT_EQ(r.outcome, PipelineOutcome::kReadFailed);
  EXPECT_EQ(r.written, 32u * 4) << "the chunks before the failed read";
  EXPECT_EQ(bad_read.reads, 5u) << "no read after the failed one";

  FakeIo bad_write;
  bad_write.endless = true;
  bad_write.fail_write = 2;
  r = Stream(zel::Call::kDecrypt, 4, 8, &keys, &bad_write, kUnknownLength, 32);
  EXPECT_EQ(r.outcome, PipelineOutcome::kWriteFailed);
  EXPECT_EQ(r.written, 32u * 2);
  EXPECT_EQ(bad_write.writes, 3u) << "no write after the failed one";
  EXPECT_LT(bad_write.reads, 20u) << "the reader read on past its buffers";

  FakeIo refused;
  refused.input = RandomBytes(&rng, 32 * 10);
  refused.deliver_ok = false;
  r = Stream(zel::Call::kEncrypt, 4, 8, &keys, &refused, kUnknownLength, 32);
  EXPECT_EQ(r.outcome, PipelineOutcome::kNotDelivered);
  EXPECT_EQ(r.written, 0u);
  EXPECT_TRUE(refused.output.empty());
  EXPECT_EQ(refused.reads, 1u) << "read ahead before the delivery";

  FakeIo ordered;
  ordered.input = RandomBytes(&rng, 32 * 10);
  r = Stream(zel::Call::kEncrypt, 4, 8, &keys, &ordered, kUnknownLength, 32);
  EXPECT_EQ(r.outcome, PipelineOutcome::kDone);
  EXPECT_TRUE(ordered.delivered);
  EXPECT_FALSE(ordered.written_before_delivery);
}

}  // namespace
}  // namespace zel_test
