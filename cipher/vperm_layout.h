// ShiftRows in the vector-permute tier: a relabelling of byte positions,
// not a movement of bytes, made at compile time for every round.
//
// SubBytes acts on each byte alone, and MixColumns only needs to know
// where the four bytes of each column are. So the rounds leave bytes where
// they are and keep a label per slot: the block byte (4 col + row) that the
// slot holds after the round. MixColumns takes each slot's row-below and
// row-above neighbours through PSHUFB masks made from the labels, and each
// round key is laid out by the same labels. After the last round one
// shuffle per register puts the bytes back in block order.
//
// A block of 4 words is one register. A wide block is two: columns 0 to
// nb/2 - 1 in the first, the rest in the second, each starting at slot 0
// (a 6-word block leaves slot 3 of both unused). ShiftRows moves some bytes
// into the other register's columns; those are exchanged between the two
// registers, slot for slot, before the round's SubBytes. That is always
// possible: the two registers' bytes at a slot are in one row and nb/2
// columns apart, which ShiftRows keeps, and of two such columns exactly one
// belongs to each register. Before the last shuffle, the exchange is the
// only movement.
//
// Internal linkage (the linkage rule in key_expansion.h).
#ifndef ZELLIB_CIPHER_VPERM_LAYOUT_H
#define ZELLIB_CIPHER_VPERM_LAYOUT_H

#include <cstdint>

#include "cipher/vperm_tables.h"
#include "cipher/words.h"

namespace zel {
namespace vperm {
namespace {

constexpr int kMaxRounds = 14;

constexpr int RegistersOf(int nb) {
  return nb == 4 ? 1 : 2;
}
constexpr int ColumnsPerRegister(int nb) {
  return nb == 4 ? 4 : nb / 2;
}
// The first column of a round key's (or a block's) load into register g.
constexpr int LoadBase(int nb, int g) {
  return g == 0 ? 0 : nb - 4;
}

// Per slot of each register, the block byte it holds; -1 where unused.
struct Labels {
  int at[2][16];
};

constexpr Labels InitialLabels(int nb) {
  Labels labels{};
  const int per = ColumnsPerRegister(nb);
  for (int g = 0; g < 2; ++g)
    for (int q = 0; q < 16; ++q)
      labels.at[g][q] = g < RegistersOf(nb) && q / 4 < per ? 4 * (g * per + q / 4) + q % 4 : -1;
  return labels;
}

// The masks of one round; "row below" is the next row of the same column,
// as MixColumns combines them (FIPS-197 5.1.3).
struct RoundLayout {
  Row exchange;     // 0xFF at the slots whose bytes change register
  Row row_below;    // per slot, the slot of the byte one row below it
  Row row_above;    // and of the byte one row above it
  Row key[2];       // per register, the byte of the round key's load for each slot
  Row to_block[2];  // per register, block order after this round (if it is the last)
};

struct BlockLayout {
  RoundLayout round[kMaxRounds + 1];  // round 0: the first AddRoundKey
  bool sound;                         // every exchange and neighbour came out as described
};

constexpr int SlotOf(const Labels& labels, int g, int label) {
  for (int q = 0; q < 16; ++q)
    if (labels.at[g][q] == label) return q;
  return -1;
}

// The slot of register g that holds the neighbour `rows` rows down of the
// byte at slot q (the same column); kInfinity for an unused slot.
constexpr std::uint8_t Neighbour(const Labels& labels, int g, int q, int rows) {
  const int label = labels.at[g][q];
  if (label < 0) return kInfinity;
  return std::uint8_t(SlotOf(labels, g, label - label % 4 + (label % 4 + rows) % 4));
}

// The block byte that goes to position q of register g's store: 4-word
// and 8-word blocks store each register's 16 bytes in turn. A 6-word block
// stores columns 0-2 and a second copy of column 2 from the first register,
// then, 8 bytes on, columns 2-5 (vperm_cbc.h builds that second store).
constexpr int BlockByte(int nb, int g, int q) {
  if (nb != 6) return 16 * g + q;
  if (g == 0) return q < 12 ? q : q - 4;
  return q < 12 ? 12 + q : -1;
}

constexpr RoundLayout LayoutOf(int nb, const Labels& labels, Row exchange, bool* sound) {
  RoundLayout layout{};
  layout.exchange = exchange;
  for (int q = 0; q < 16; ++q) {
    layout.row_below.byte[q] = Neighbour(labels, 0, q, 1);
    layout.row_above.byte[q] = Neighbour(labels, 0, q, 3);
    if (RegistersOf(nb) == 2 && (Neighbour(labels, 1, q, 1) != layout.row_below.byte[q] ||
                                 Neighbour(labels, 1, q, 3) != layout.row_above.byte[q]))
      *sound = false;  // one set of masks must serve both registers
  }
  for (int g = 0; g < RegistersOf(nb); ++g)
    for (int q = 0; q < 16; ++q) {
      const int label = labels.at[g][q];
      const int index = label - 16 * LoadBase(nb, g) / 4;
      layout.key[g].byte[q] = label < 0 ? kInfinity : std::uint8_t(index);
      if (label >= 0 && (index < 0 || index > 15)) *sound = false;
      const int byte = BlockByte(nb, g, q);
      const int slot = byte < 0 ? -1 : SlotOf(labels, g, byte);
      layout.to_block[g].byte[q] = slot < 0 ? kInfinity : std::uint8_t(slot);
      if (byte >= 0 && slot < 0) *sound = false;
    }
  return layout;
}

// Encryption's ShiftRows moves the byte of column c, row r, to column
// c - RowOffset(nb, r); the inverse moves it to c + RowOffset(nb, r).
constexpr BlockLayout MakeBlockLayout(int nb, bool inverse) {
  BlockLayout block{};
  block.sound = true;
  Labels labels = InitialLabels(nb);
  block.round[0] = LayoutOf(nb, labels, Row{}, &block.sound);
  const int per = ColumnsPerRegister(nb);
  for (int round = 1; round <= kMaxRounds; ++round) {
    for (int g = 0; g < RegistersOf(nb); ++g)
      for (int q = 0; q < 16; ++q) {
        int& label = labels.at[g][q];
        if (label < 0) continue;
        const int col = label / 4, row = label % 4, offset = RowOffset(nb, row);
        label = 4 * ((inverse ? col + offset : col - offset + nb) % nb) + row;
      }
    Row exchange{};
    if (RegistersOf(nb) == 2)
      for (int q = 0; q < 16; ++q) {
        const int first = labels.at[0][q], second = labels.at[1][q];
        if (first >= 0 && first / 4 >= per) {
          exchange.byte[q] = 0xFF;
          labels.at[0][q] = second;
          labels.at[1][q] = first;
        }
        if ((labels.at[0][q] >= 0 && labels.at[0][q] / 4 >= per) ||
            (labels.at[1][q] >= 0 && labels.at[1][q] / 4 < per))
          block.sound = false;
      }
    block.round[round] = LayoutOf(nb, labels, exchange, &block.sound);
  }
  return block;
}

// One variable per block size and direction, so that a file holds only
// the layouts its rounds read.
template <int Nb, bool Inverse>
constexpr BlockLayout kBlockLayout = MakeBlockLayout(Nb, Inverse);

static_assert(kBlockLayout<4, false>.sound && kBlockLayout<4, true>.sound &&
                  kBlockLayout<6, false>.sound && kBlockLayout<6, true>.sound &&
                  kBlockLayout<8, false>.sound && kBlockLayout<8, true>.sound,
              "every round's exchange keeps whole columns in one register");

// The layout of a block size and direction, as constants of the rounds.
template <int Nb, bool Inverse>
constexpr const BlockLayout& LayoutFor() {
  return kBlockLayout<Nb, Inverse>;
}

}  // namespace
}  // namespace vperm
}  // namespace zel

#endif  // ZELLIB_CIPHER_VPERM_LAYOUT_H
