// The bitsliced tier's round steps on the packed state of
// bitsliced_layout.h: ShiftRows and MixColumns as shifts, rotations and
// masks on the planes, AddRoundKey, the round keys' packing, and the rounds
// of the cipher (FIPS-197 5.1) and of the equivalent inverse cipher
// (FIPS-197 5.3.5). Every mask and shift is a constant of the block size
// and the word type.
//
// In an unnamed namespace: the linkage rule of key_expansion.h.
#ifndef ZELLIB_CIPHER_BITSLICED_ROUNDS_H
#define ZELLIB_CIPHER_BITSLICED_ROUNDS_H

#include <cstdint>
#include <utility>

#include "cipher/bitsliced_layout.h"
#include "cipher/sbox_circuit.h"
#include "cipher/words.h"

namespace zel {
namespace {

template <class Word>
constexpr Word RotateRight(Word x, int n) {
  return Word(x >> n) | Word(x << (8 * int(sizeof(Word)) - n));
}

// Rows 1 to 3 turned left by A1, A2 and A3 columns (each below Nb): column
// j of row r takes column (j + A_r) mod Nb. One shift pair and mask pair
// serves every row with the same amount.
template <class Word, int Nb, int A1, int A2, int A3>
struct RowTurn {
  using L = Layout<Word, Nb>;

  static constexpr int Amount(int r) { return r == 1 ? A1 : r == 2 ? A2 : r == 3 ? A3 : 0; }

  // The bits of columns [begin, end) of every row turned by `a`.
  static constexpr Word Mask(int a, int begin, int end) {
    Word m = 0;
    for (int r = 0; r < 4; ++r)
      for (int c = begin; c < end && Amount(r) == a; ++c)
        for (int b = 0; b < L::kBlocks; ++b)
          m |= Word(Word(1) << (L::kLane * r + L::kBlocks * c + b));
    return m;
  }

  // The rows turned by A: columns below Nb - A come from A columns up,
  // the others wrap around from the start of the row.
  template <int A>
  static Word Part(Word x) {
    if constexpr (A == 0) {
      constexpr Word kKeep = Mask(0, 0, Nb);
      return x & kKeep;
    } else if constexpr (Mask(A, 0, Nb) == 0) {
      return 0;
    } else {
      constexpr Word kDown = Mask(A, 0, Nb - A), kWrap = Mask(A, Nb - A, Nb);
      return Word((x >> (A * L::kBlocks)) & kDown) | Word((x << ((Nb - A) * L::kBlocks)) & kWrap);
    }
  }

  template <int... A>
  static Word Apply(Word x, std::integer_sequence<int, A...>) {
    return Word((Part<A>(x) | ...));
  }
  static Word Apply(Word x) { return Apply(x, std::make_integer_sequence<int, Nb>()); }
};

// How far ShiftRows turns row r to the left: RowOffset, or, undoing it,
// the rest of the row.
template <int Nb, bool Inverse>
constexpr int LeftTurn(int r) {
  return Inverse ? (Nb - RowOffset(Nb, r)) % Nb : RowOffset(Nb, r);
}

// ShiftRows (Inverse: InvShiftRows) on one plane. With row offsets 1, 2
// and 3, row 3's turn is row 1's plus row 2's: two steps of 7 operations
// cost less than one of 19.
template <class Word, int Nb, bool Inverse>
inline Word ShiftRowsPlane(Word x) {
  constexpr int c1 = LeftTurn<Nb, Inverse>(1), c2 = LeftTurn<Nb, Inverse>(2);
  constexpr int c3 = LeftTurn<Nb, Inverse>(3);
  if constexpr (RowOffset(Nb, 3) == RowOffset(Nb, 1) + RowOffset(Nb, 2)) {
    x = RowTurn<Word, Nb, c1, 0, c1>::Apply(x);
    return RowTurn<Word, Nb, 0, c2, c2>::Apply(x);
  } else {
    return RowTurn<Word, Nb, c1, c2, c3>::Apply(x);
  }
}

template <class Word, int Nb, bool Inverse>
inline void ShiftRows(Word (&q)[8]) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) q[i] = ShiftRowsPlane<Word, Nb, Inverse>(q[i]);
}

// Every byte times x (0x02) in GF(2^8): bits move up one plane, and bit 7
// comes back as 0x1B (planes 0, 1, 3 and 4).
template <class Word>
inline void Times2(const Word (&x)[8], Word (&y)[8]) {
  y[0] = x[7];
  y[1] = x[0] ^ x[7];
  y[2] = x[1];
  y[3] = x[2] ^ x[7];
  y[4] = x[3] ^ x[7];
  y[5] = x[4];
  y[6] = x[5];
  y[7] = x[6];
}

template <class Word>
constexpr Word LowBitsOfEveryLane(int lane, int bits) {
  Word m = 0;
  for (int p = 0; p < 8 * int(sizeof(Word)); ++p)
    if (p % lane < bits) m |= Word(Word(1) << p);
  return m;
}

// Row r + Rows of every column brought to row r, turned left by Columns:
// column j of row r takes column j + Columns of row r + Rows. For blocks
// that fill their lanes (4-word ones), so that the bits a turn pushes
// out of a lane come back in at its other end.
template <class Word, int Nb, int Rows, int Columns>
inline Word RowsUp(Word x) {
  using L = Layout<Word, Nb>;
  constexpr int kUp = Rows * L::kLane, kTurn = (Columns % Nb) * L::kBlocks;
  if constexpr (kTurn == 0) {
    return RotateRight(x, kUp);
  } else {
    static_assert(Nb * L::kBlocks == L::kLane, "the blocks fill their lanes");
    constexpr Word kStay = LowBitsOfEveryLane<Word>(L::kLane, L::kLane - kTurn);
    return Word(RotateRight(x, kUp + kTurn) & kStay) |
           Word(RotateRight(x, kUp + kTurn - L::kLane) & Word(~kStay));
  }
}

// FIPS-197 5.1.3: row r of a column becomes 2 a[r] + 3 a[r+1] + a[r+2] +
// a[r+3], which is 2 (a[r] + a[r+1]) + a[r+1] + (a[r+2] + a[r+3]).
//
// Behind is for a state whose rows stand that many ShiftRows behind, row r
// turned right by Behind * r columns from where the cipher has it (4-word
// blocks): column j of row r + i then lines up with column j + Behind * i
// of row r. The result stands as far behind, so ShiftRows need not run.
template <class Word, int Nb, int Behind = 0>
inline void MixColumns(Word (&q)[8]) {
  Word next[8], sum[8], twice[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    next[i] = RowsUp<Word, Nb, 1, Behind>(q[i]);
    sum[i] = q[i] ^ next[i];
  }
  Times2(sum, twice);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) q[i] = twice[i] ^ next[i] ^ RowsUp<Word, Nb, 2, 2 * Behind>(sum[i]);
}

// FIPS-197 5.3.3. Its matrix is MixColumns' times the one of 5 + 4 x^2
// (0E 0B 0D 09 = (02 03 01 01)(05 00 04 00) as polynomials mod x^4 + 1):
// a[r] + 4 (a[r] + a[r+2]) first, then MixColumns.
template <class Word, int Nb>
inline void InvMixColumns(Word (&q)[8]) {
  Word sum[8], twice[8], four[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) sum[i] = q[i] ^ RowsUp<Word, Nb, 2, 0>(q[i]);
  Times2(sum, twice);
  Times2(twice, four);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) q[i] ^= four[i];
  MixColumns<Word, Nb>(q);
}

template <class Word>
inline void AddRoundKey(Word (&q)[8], const Word (&key)[8]) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) q[i] ^= key[i];
}

// Rounds 0 to nr of a schedule, each in planes, with the round key in every
// block of the set.
template <class Word, int Nb>
inline void PackRoundKeys(const std::uint32_t* schedule, int nr, Word (*keys)[8]) {
  constexpr int kBlocks = Layout<Word, Nb>::kBlocks;
  for (int k = 0; k <= nr; ++k) {
    std::uint32_t words[kBlocks * Nb];
    for (int b = 0; b < kBlocks; ++b)
      for (int c = 0; c < Nb; ++c) words[b * Nb + c] = schedule[k * Nb + c];
    Pack<Word, Nb, kBlocks>(words, keys[k]);
  }
}

// FIPS-197 5.1 from the first AddRoundKey on, or with Inverse the
// equivalent inverse cipher of 5.3.5: the same round structure with the
// inverse steps and the reverse schedule's keys.
template <class Word, int Nb, bool Inverse>
inline void CipherRounds(Word (&q)[8], const Word (*keys)[8], int nr) {
  auto sub_bytes = [](Word(&s)[8]) { Inverse ? InvSubBytes(s) : SubBytes(s); };
  AddRoundKey(q, keys[0]);
  for (int k = 1; k < nr; ++k) {
    sub_bytes(q);
    ShiftRows<Word, Nb, Inverse>(q);
    Inverse ? InvMixColumns<Word, Nb>(q) : MixColumns<Word, Nb>(q);
    AddRoundKey(q, keys[k]);
  }
  sub_bytes(q);
  ShiftRows<Word, Nb, Inverse>(q);
  AddRoundKey(q, keys[nr]);
}

// ShiftRows T times over for 4-word blocks (T taken mod 4, so -1 undoes
// it once): row r turns left by T * r columns.
template <class Word, int T>
inline void ShiftRowsTimes(Word (&q)[8]) {
  constexpr int t = (T % 4 + 4) % 4;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) q[i] = RowTurn<Word, 4, t, 2 * t % 4, 3 * t % 4>::Apply(q[i]);
}

// One round of EncryptRoundsDeferred: the state, and the key, stand
// Behind ShiftRows behind (mod 4).
template <class Word, int Behind>
inline void DeferredRound(Word (&q)[8], const Word (&key)[8]) {
  SubBytes(q);
  MixColumns<Word, 4, Behind>(q);
  AddRoundKey(q, key);
}

// The keys of EncryptRoundsDeferred: middle round k's key turned back k
// times (mod 4), to stand where that round's state stands.
template <class Word>
inline void DeferRoundKeys(Word (*keys)[8], int nr) {
  for (int k = 1; k < nr; ++k) {
    if (k % 4 == 1) ShiftRowsTimes<Word, -1>(keys[k]);
    if (k % 4 == 2) ShiftRowsTimes<Word, -2>(keys[k]);
    if (k % 4 == 3) ShiftRowsTimes<Word, -3>(keys[k]);
  }
}

// FIPS-197 5.1 for 4-word blocks, with ShiftRows left out of the middle
// rounds (the "fixslicing" of Adomnicai and Peyrin, TCHES 2021/1). SubBytes
// and AddRoundKey work on any arrangement of the bytes, and MixColumns
// works on a state whose rows stand k ShiftRows behind by lining row r + i
// up k * i columns on (MixColumns' Behind). Four ShiftRows are none, so
// the rounds cycle through Behind 1, 2, 3 and 0. Before the last AddRoundKey
// the nr ShiftRows due are made up at once: nr is 10, 12 or 14, so 2 or 0
// (mod 4). That saves 14 operations of ShiftRows per plane and round for
// at most 8 of MixColumns: AES-256 encryption went from 5.1 to 4.4 times
// the table path's time on x86-64.
template <class Word>
inline void EncryptRoundsDeferred(Word (&q)[8], const Word (*keys)[8], int nr) {
  AddRoundKey(q, keys[0]);
  // Four round bodies in one loop, left after round nr - 1. A second copy
  // for the rounds past the last four made 12 rounds 1.4 times slower per
  // round than 10 or 14: too much code for the decoded-instruction cache,
  // most likely.
  for (int k = 1;; k += 4) {
    DeferredRound<Word, 1>(q, keys[k]);
    if (k + 1 == nr) break;
    DeferredRound<Word, 2>(q, keys[k + 1]);
    if (k + 2 == nr) break;
    DeferredRound<Word, 3>(q, keys[k + 2]);
    if (k + 3 == nr) break;
    DeferredRound<Word, 0>(q, keys[k + 3]);
    if (k + 4 == nr) break;
  }
  SubBytes(q);
  if (nr % 4 == 2) ShiftRowsTimes<Word, 2>(q);
  AddRoundKey(q, keys[nr]);
}

}  // namespace
}  // namespace zel

#endif  // ZELLIB_CIPHER_BITSLICED_ROUNDS_H
