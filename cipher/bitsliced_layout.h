// The bitsliced tier's packed state: how blocks sit in eight bit planes,
// and the transposes that move them in and out.
//
// Plane i holds bit i of every byte. A word's bits are cut into four
// lanes, one per state row, so that MixColumns' "next row" is a rotation
// of the whole word by one lane. Within a lane the columns follow in
// order, each with the kBlocks blocks side by side: ShiftRows then moves
// runs of kBlocks bits. Bit kLane * r + kBlocks * c + b holds row r,
// column c of block b. Lanes are 16 bits with 64-bit words and 8 with
// 32-bit ones, so a set of planes holds 4 or 2 AES blocks, and 2 or 1
// wide ones. A 6-word block leaves the lane's top bits unused: they hold
// no byte, and no step moves them into a column.
//
// Blocks come and go as column words (words.h: byte r of word c is row r
// of column c), block b's column c at words[b * Nb + c]. Packing builds
// eight words whose byte j holds the byte of bit position 8j + k (word k),
// then one 8x8 bit transpose per byte position (three swap layers) turns
// bit i of every byte into plane i. Unpacking runs the same steps back.
//
// In an unnamed namespace: the linkage rule of key_expansion.h.
#ifndef ZELLIB_CIPHER_BITSLICED_LAYOUT_H
#define ZELLIB_CIPHER_BITSLICED_LAYOUT_H

#include <cstdint>
#include <initializer_list>

namespace zel {
namespace {

template <class Word, int Nb>
struct Layout {
  static constexpr int kBits = 8 * int(sizeof(Word));
  static constexpr int kLane = kBits / 4;
  static constexpr int kBlocks = kLane / Nb;
  static_assert(kBlocks >= 1, "a lane holds at least one row of a block");

  // The index in `words` of the column at bit position `low` of a lane
  // (blocks below `filled` only), or -1 for padding and empty blocks.
  static constexpr int WordAt(int low, int filled) {
    const int column = low / kBlocks, block = low % kBlocks;
    return low < kLane && column < Nb && block < filled ? block * Nb + column : -1;
  }
};

// A lane of a 64-bit word is two bytes: row r's bytes are bytes 2r and
// 2r + 1. Spread puts byte r of a column word into byte 2r; Gather takes
// it back.
inline std::uint64_t Spread(std::uint32_t w) {
  std::uint64_t x = w;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  return (x | x << 8) & 0x00FF00FF00FF00FFull;
}

inline std::uint32_t Gather(std::uint64_t x) {
  x &= 0x00FF00FF00FF00FFull;
  x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
  return std::uint32_t(x | x >> 16);
}

// Word k before the transpose, from the columns at lane positions k and
// k + 8 (Join), and back (Split). A 32-bit lane is one byte, so it has no
// position k + 8.
template <class Word>
struct LaneBytes;

template <>
struct LaneBytes<std::uint32_t> {
  static std::uint32_t Join(std::uint32_t low, std::uint32_t /*high*/) { return low; }
  static void Split(std::uint32_t x, std::uint32_t& low, std::uint32_t& high) {
    low = x;
    high = 0;
  }
};

template <>
struct LaneBytes<std::uint64_t> {
  static std::uint64_t Join(std::uint32_t low, std::uint32_t high) {
    return Spread(low) | Spread(high) << 8;
  }
  static void Split(std::uint64_t x, std::uint32_t& low, std::uint32_t& high) {
    low = Gather(x);
    high = Gather(x >> 8);
  }
};

// Exchanges the bits of `a` at the positions `mask << shift` with those of
// `b` at `mask`.
template <class Word>
inline void SwapMove(Word& a, Word& b, Word mask, int shift) {
  const Word t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= Word(t << shift);
}

// For every byte position at once, the 8x8 bit matrix (word k, bit i) is
// transposed: bit i of byte j of word k goes to bit k of byte j of word i.
// Its own inverse.
template <class Word>
inline void Transpose(Word (&q)[8]) {
  constexpr Word kOdd = Word(0x5555555555555555ull);
  constexpr Word kPairs = Word(0x3333333333333333ull);
  constexpr Word kNibbles = Word(0x0F0F0F0F0F0F0F0Full);
  for (int k = 0; k < 8; k += 2) SwapMove(q[k], q[k + 1], kOdd, 1);
  for (int k : {0, 1, 4, 5}) SwapMove(q[k], q[k + 2], kPairs, 2);
  for (int k = 0; k < 4; ++k) SwapMove(q[k], q[k + 4], kNibbles, 4);
}

// The first `Filled` blocks of `words` into planes; the other blocks of the
// set are zero.
template <class Word, int Nb, int Filled>
inline void Pack(const std::uint32_t* words, Word (&q)[8]) {
  using L = Layout<Word, Nb>;
  static_assert(Filled >= 1 && Filled <= L::kBlocks, "blocks the set holds");
  auto column = [words](int index) { return index < 0 ? 0u : words[index]; };
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k)
    q[k] = LaneBytes<Word>::Join(column(L::WordAt(k, Filled)), column(L::WordAt(k + 8, Filled)));
  Transpose(q);
}

// The planes back into the first `Filled` blocks of `words`; `q` is
// overwritten.
template <class Word, int Nb, int Filled>
inline void Unpack(Word (&q)[8], std::uint32_t* words) {
  using L = Layout<Word, Nb>;
  Transpose(q);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    std::uint32_t low, high;
    LaneBytes<Word>::Split(q[k], low, high);
    const int at_low = L::WordAt(k, Filled), at_high = L::WordAt(k + 8, Filled);
    if (at_low >= 0) words[at_low] = low;
    if (at_high >= 0) words[at_high] = high;
  }
}

}  // namespace
}  // namespace zel

#endif  // ZELLIB_CIPHER_BITSLICED_LAYOUT_H
