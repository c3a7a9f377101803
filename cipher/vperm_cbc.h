// The vector-permute tier's rounds and CBC passes (SP 800-38A 6.2, in
// place). They are written once over Exchange, the swap of bytes between a
// wide block's two registers: cbc_vperm.cpp builds them with a masked
// swap, cbc_vperm_sse41.cpp with PBLENDVB.
//
// A state is in the encoding of vperm_tables.h and in the layout of
// vperm_layout.h: bytes stay in their slots, the labels of each round say
// which block byte a slot holds. The round keys are brought into that form
// once per buffer, on the stack: laid out by the round's labels, encoded,
// with the S-box's constant 0x63 folded in (MixColumns maps a column of
// equal bytes to itself).
//
// Encryption is one chain of blocks; decryption runs Lanes blocks side by
// side. Every mask and loop bound is a constant or the round counter: no
// memory access and no branch depends on the key or the data.
//
// Internal linkage (the linkage rule in key_expansion.h): the including
// files are compiled with -mssse3 (and -msse4.1).
#ifndef ZELLIB_CIPHER_VPERM_CBC_H
#define ZELLIB_CIPHER_VPERM_CBC_H

#include <tmmintrin.h>

#include <cstdint>

#include "cipher/block_sizes.h"
#include "cipher/vperm_layout.h"
#include "cipher/vperm_sbox.h"

namespace zel {
namespace vperm {
namespace {

inline V Load(const void* p) {
  return _mm_loadu_si128(static_cast<const V*>(p));
}
inline void Store(void* p, V v) {
  _mm_storeu_si128(static_cast<V*>(p), v);
}
inline V Shuffle(V x, const Row& mask) {
  return _mm_shuffle_epi8(x, LoadRow(mask));
}

// A block's bytes and its registers. "Raw" is how they sit in memory, one
// 16-byte load per register; the state form starts each register's columns
// at slot 0. They differ only for 6-word blocks, whose second register
// loads bytes 8 to 23 (columns 2 to 5) and holds columns 3 to 5.
template <int Nb>
struct Io {
  static constexpr int kRegisters = RegistersOf(Nb);
  static constexpr int kOffset = 4 * LoadBase(Nb, 1);  // the second register's bytes

  static void LoadRaw(const std::uint8_t* p, V (&raw)[kRegisters]) {
    raw[0] = Load(p);
    if constexpr (kRegisters == 2) raw[1] = Load(p + kOffset);
  }
  // In this order: for 6-word blocks the second store rewrites bytes 8-15.
  static void StoreRaw(std::uint8_t* p, const V (&raw)[kRegisters]) {
    Store(p, raw[0]);
    if constexpr (kRegisters == 2) Store(p + kOffset, raw[1]);
  }
  static V StateOfRaw(const V (&raw)[kRegisters], int g) {
    if constexpr (Nb == 6) return g == 0 ? raw[0] : _mm_srli_si128(raw[1], 4);
    return raw[g];
  }
  // After a block's last shuffle (to_block): the 6-word block's second
  // store takes column 2 from the copy in the first register's slot 3.
  static V RawOfBlock(const V (&block)[kRegisters], int g) {
    if constexpr (Nb == 6) return g == 0 ? block[0] : _mm_alignr_epi8(block[1], block[0], 12);
    return block[g];
  }
};

// The round keys of one buffer pass, in the rounds' form.
template <int Nb>
struct RoundKeys {
  static constexpr int kRegisters = RegistersOf(Nb);
  V key[kMaxRounds + 1][kRegisters];
};

// Round r's key words, laid out by the round's labels.
template <int Nb>
inline V LaidOutKey(const std::uint32_t* schedule, int r, int g, const RoundLayout& layout) {
  return Shuffle(Load(schedule + r * Nb + LoadBase(Nb, g)), layout.key[g]);
}

// Encryption's keys: the first in the state's encoding, the middle ones
// too with the S-box constant (an S-box comes before them), the last in
// bytes with the constant (the last round's lookups give bytes).
template <int Nb>
inline void PrepareEncryptKeys(int nr, const std::uint32_t* schedule, RoundKeys<Nb>& keys) {
  const BlockLayout& layout = LayoutFor<Nb, false>();
  const V offset = _mm_set1_epi8(char(kAffineConstant));
  for (int g = 0; g < RegistersOf(Nb); ++g) {
    keys.key[0][g] = Transform(kToEncryptState, LaidOutKey<Nb>(schedule, 0, g, layout.round[0]));
    for (int r = 1; r < nr; ++r)
      keys.key[r][g] =
          Transform(kToEncryptState, Xor(LaidOutKey<Nb>(schedule, r, g, layout.round[r]), offset));
    keys.key[nr][g] = Xor(LaidOutKey<Nb>(schedule, nr, g, layout.round[nr]), offset);
  }
}

// Decryption's keys: the first and the middle ones in the decryption
// state's encoding, with the constant that makes InvAffine's. The middle
// ones are also moved one row up (each byte takes the one below it):
// InvMixColumns (DecryptRegister) starts from them and moves them up three
// more rows, which brings them back. The last in bytes.
template <int Nb>
inline void PrepareDecryptKeys(int nr, const std::uint32_t* schedule, RoundKeys<Nb>& keys) {
  const BlockLayout& layout = LayoutFor<Nb, true>();
  const V offset = _mm_set1_epi8(char(kAffineConstant));
  for (int g = 0; g < RegistersOf(Nb); ++g) {
    keys.key[0][g] =
        Transform(kToDecryptState, Xor(LaidOutKey<Nb>(schedule, 0, g, layout.round[0]), offset));
    for (int r = 1; r < nr; ++r) {
      const RoundLayout& round = layout.round[r];
      const V k = Transform(kToDecryptState, Xor(LaidOutKey<Nb>(schedule, r, g, round), offset));
      keys.key[r][g] = Shuffle(k, round.row_below);
    }
    keys.key[nr][g] = LaidOutKey<Nb>(schedule, nr, g, layout.round[nr]);
  }
}

// The cross-register part of ShiftRows on every block of s (registers
// 2b and 2b + 1 are one block's); nothing for 4-word blocks.
template <class Exchange, int R, int N>
inline void ExchangeBytes(V (&s)[N], const RoundLayout& round) {
  if constexpr (R == 2) {
    const V mask = LoadRow(round.exchange);
#pragma GCC unroll 8
    for (int n = 0; n < N; n += 2) Exchange::Apply(s[n], s[n + 1], mask);
  }
}

// One middle round, SubBytes to AddRoundKey, on one register.
// MixColumns' 2a + 3b + c + d (a, b, c, d: a column's byte and those 1, 2
// and 3 rows below it) comes from A = S(x) and A2 = 2 S(x). Let B and D
// hold at each slot A's byte one row below and one row above, and let
// X = A2 + B. The result is X + (D + key) + X's byte one row below. The
// XORs are grouped so that the key and D join beside the last shuffle:
// 13 dependent steps from one round to the next.
inline V EncryptRegister(V x, V key, V below, V above) {
  const Halves h = Invert(x);
  const V a = Output(kSubBytes, h), a2 = Output(kSubBytesTimes2, h);
  const V b_plus = Xor(a2, _mm_shuffle_epi8(a, below));
  const V d_key = Xor(_mm_shuffle_epi8(a, above), key);
  return Xor(Xor(b_plus, d_key), _mm_shuffle_epi8(b_plus, below));
}

// One middle round of the equivalent inverse cipher (FIPS-197 5.3.5) on
// one register. InvMixColumns by Horner's rule: with m A the lookups of
// m S^-1(y), (((9 A + k') shifted + 0d A) shifted + 0b A) shifted + 0e A,
// each shift bringing the byte one row below.
inline V DecryptRegister(V x, V key, V below) {
  const Halves h = Invert(x);
  V s = Xor(Output(kInvSubBytesTimes[0], h), key);
  for (int m = 1; m < 4; ++m) s = Xor(_mm_shuffle_epi8(s, below), Output(kInvSubBytesTimes[m], h));
  return s;
}

// The rounds on N registers, R per block. Each register's round is
// written whole, one register after the other: the processor overlaps the
// independent registers itself, and only one register's values are live
// at a time. Interleaving the registers op by op in the source spilt
// values out of the 8 XMM registers of 32-bit code and even out of the 16
// of 64-bit code (decryption 1.6x slower in 32-bit code and 1.5x in 64-bit
// code, wide encryption 1.4x slower in 32-bit code, measured).
template <class Exchange, int R, int N>
inline void EncryptRound(V (&s)[N], const V (&key)[R], const RoundLayout& round) {
  ExchangeBytes<Exchange, R>(s, round);
  const V below = LoadRow(round.row_below), above = LoadRow(round.row_above);
  for (int n = 0; n < N; ++n) s[n] = EncryptRegister(s[n], key[n % R], below, above);
}

// The last round: SubBytes and AddRoundKey, then block order.
template <class Exchange, int R, int N>
inline void EncryptLastRound(V (&s)[N], const V (&key)[R], const RoundLayout& round) {
  ExchangeBytes<Exchange, R>(s, round);
  for (int n = 0; n < N; ++n)
    s[n] = Shuffle(Xor(Output(kSubBytesOut, Invert(s[n])), key[n % R]), round.to_block[n % R]);
}

template <class Exchange, int R, int N>
inline void DecryptRound(V (&s)[N], const V (&key)[R], const RoundLayout& round) {
  ExchangeBytes<Exchange, R>(s, round);
  const V below = LoadRow(round.row_below);
  for (int n = 0; n < N; ++n) s[n] = DecryptRegister(s[n], key[n % R], below);
}

template <class Exchange, int R, int N>
inline void DecryptLastRound(V (&s)[N], const V (&key)[R], const RoundLayout& round) {
  ExchangeBytes<Exchange, R>(s, round);
  for (int n = 0; n < N; ++n)
    s[n] = Shuffle(Xor(Output(kInvSubBytesOut, Invert(s[n])), key[n % R]), round.to_block[n % R]);
}

// Each block needs the previous ciphertext: one at a time. The chain is
// the previous block in state form (the vector, first).
template <int Nb, class Exchange>
void EncryptBuffer(int nr, const std::uint32_t* schedule, const std::uint8_t* iv,
                   std::uint8_t* data, std::uint32_t length) {
  using B = Io<Nb>;
  constexpr int R = B::kRegisters;
  const BlockLayout& layout = LayoutFor<Nb, false>();
  RoundKeys<Nb> keys;
  PrepareEncryptKeys<Nb>(nr, schedule, keys);
  V raw[R], chain[R];
  B::LoadRaw(iv, raw);
  for (int g = 0; g < R; ++g) chain[g] = B::StateOfRaw(raw, g);
  for (std::uint32_t offset = 0; offset < length; offset += 4 * Nb) {
    B::LoadRaw(data + offset, raw);
    V s[R];
    for (int g = 0; g < R; ++g)
      s[g] = Xor(Transform(kToEncryptState, Xor(B::StateOfRaw(raw, g), chain[g])), keys.key[0][g]);
    for (int r = 1; r < nr; ++r) EncryptRound<Exchange, R>(s, keys.key[r], layout.round[r]);
    EncryptLastRound<Exchange, R>(s, keys.key[nr], layout.round[nr]);
    for (int g = 0; g < R; ++g) {
      chain[g] = s[g];
      raw[g] = B::RawOfBlock(s, g);
    }
    B::StoreRaw(data + offset, raw);
  }
}

// Lanes consecutive blocks side by side. Each output is XORed with the
// ciphertext before it, kept from the loads in raw form (`chain` for the
// first), which is what makes in-place decryption chain correctly.
template <int Nb, int Lanes, class Exchange>
inline void DecryptGroup(int nr, const RoundKeys<Nb>& keys, V (&chain)[RegistersOf(Nb)],
                         std::uint8_t* blocks) {
  using B = Io<Nb>;
  constexpr int R = B::kRegisters, N = Lanes * R;
  const BlockLayout& layout = LayoutFor<Nb, true>();
  V raw[Lanes][R], s[N];
#pragma GCC unroll 8
  for (int l = 0; l < Lanes; ++l) {
    B::LoadRaw(blocks + 4 * Nb * l, raw[l]);
    for (int g = 0; g < R; ++g)
      s[l * R + g] = Xor(Transform(kToDecryptState, B::StateOfRaw(raw[l], g)), keys.key[0][g]);
  }
  for (int r = 1; r < nr; ++r) DecryptRound<Exchange, R>(s, keys.key[r], layout.round[r]);
  DecryptLastRound<Exchange, R>(s, keys.key[nr], layout.round[nr]);
#pragma GCC unroll 8
  for (int l = 0; l < Lanes; ++l) {
    V block[R], out[R];
    for (int g = 0; g < R; ++g) block[g] = s[l * R + g];
    for (int g = 0; g < R; ++g)
      out[g] = Xor(B::RawOfBlock(block, g), l == 0 ? chain[g] : raw[l - 1][g]);
    B::StoreRaw(blocks + 4 * Nb * l, out);
  }
  for (int g = 0; g < R; ++g) chain[g] = raw[Lanes - 1][g];
}

// Blocks side by side in decryption, in every size. For 4-word blocks 6
// and 8 measured the same as 4; wide blocks with 2 were 1.1x slower in
// 64-bit code and 1.2x in 32-bit code.
constexpr int kDecryptLanes = 4;

template <int Nb, class Exchange>
void DecryptBuffer(int nr, const std::uint32_t* schedule, const std::uint8_t* iv,
                   std::uint8_t* data, std::uint32_t length) {
  constexpr std::uint32_t kBlock = 4 * Nb, kGroup = kDecryptLanes * kBlock;
  RoundKeys<Nb> keys;
  PrepareDecryptKeys<Nb>(nr, schedule, keys);
  V chain[RegistersOf(Nb)];
  Io<Nb>::LoadRaw(iv, chain);
  std::uint32_t offset = 0;
  for (; length - offset >= kGroup; offset += kGroup)
    DecryptGroup<Nb, kDecryptLanes, Exchange>(nr, keys, chain, data + offset);
  for (; offset < length; offset += kBlock)
    DecryptGroup<Nb, 1, Exchange>(nr, keys, chain, data + offset);
}

// A CBC pass over the buffer, the block size a constant (block_sizes.h).
// `WideOnly`: only the wide sizes are instantiated, for a file whose
// Exchange serves them alone.
template <class Exchange, bool WideOnly = false>
inline void RunCbc(bool encrypting, int nb, int nr, const std::uint32_t* enc_key,
                   const std::uint32_t* dec_key, const std::uint8_t* iv, std::uint8_t* data,
                   std::uint32_t length) {
  WithBlockSize(nb, nr, [&](auto size) {
    constexpr int kNb = decltype(size)::nb;
    if constexpr (!WideOnly || kNb != 4) {
      if (encrypting)
        EncryptBuffer<kNb, Exchange>(nr, enc_key, iv, data, length);
      else
        DecryptBuffer<kNb, Exchange>(nr, dec_key, iv, data, length);
    }
  });
}

}  // namespace
}  // namespace vperm
}  // namespace zel

#endif  // ZELLIB_CIPHER_VPERM_CBC_H
