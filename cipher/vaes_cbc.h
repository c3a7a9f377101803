// What the VAES tiers' files share: CBC decryption over groups of wide
// registers, written once over a register type (Ops), and the tables of the
// wide blocks' ShiftRows. Private to cbc_vaes_*.cpp; everything is in an
// unnamed namespace, since those files are compiled with instruction-set
// flags (the linkage rule in key_expansion.h).
//
// A register holds kBlocks blocks in "lane layout": an AES block per
// 128-bit lane, or a wide block in two lanes (columns 0-3, then columns 4-7;
// for 6-word blocks columns 4 and 5 and two columns of junk, which no round
// moves into a real column). In memory the blocks are packed: 4 * nb bytes
// each, kData bytes per register. The two layouts differ only for 6-word
// blocks in a ZMM register (48 of 64 bytes), where Ops permutes between them.
//
// CBC decryption (NIST SP 800-38A 6.2) has no chain between the cipher
// steps: a group of R registers is loaded, run through the rounds side by
// side, and stored from the last register to the first, each XORed with
// the ciphertext one block before it, reloaded from memory where it is not
// yet overwritten (every register but the first; the pass is in place), and
// for the first from the chain register and the first register's own
// ciphertext. Loads are full width where they stay inside the buffer, and
// masked otherwise; stores write exactly the register's blocks. Every mask,
// table and loop bound is a constant or follows from the length alone: no
// memory access and no branch depends on the key or the data.
#ifndef ZELLIB_CIPHER_VAES_CBC_H
#define ZELLIB_CIPHER_VAES_CBC_H

#include <cstdint>
#include <cstring>

#include "cipher/aesni.h"
#include "cipher/words.h"

namespace zel {
namespace {

// For slot q of a lane-layout register of wide blocks (block q / 32, half
// (q / 16) % 2, column (q / 4) % 4, row q % 4), the lane-layout byte that
// must be there before an AES round instruction, so that the instruction's
// own in-lane (Inv)ShiftRows completes Rijndael's wide one (row offsets of
// RowOffset(nb, r)); -1 where the slot's column is past nb.
constexpr int WideSource(int nb, bool inverse, int q) {
  const int b = q / 32, h = (q % 32) / 16, p = (q % 16) / 4, r = q % 4;
  const int j = inverse ? (p + r) % 4 : (p - r + 4) % 4;  // column after the instruction's own
  const int wide = 4 * h + j;
  if (wide >= nb) return -1;
  const int from = inverse ? (wide - RowOffset(nb, r) + nb) % nb : (wide + RowOffset(nb, r)) % nb;
  return 32 * b + 4 * from + r;
}

struct ByteTable {
  alignas(64) std::uint8_t b[64];
};

// One CBC decryption group of R registers at `base` (R * kData bytes);
// `x` holds the previous register's ciphertext (its last block chains into
// this group's first) and receives the last one's. `last_full`: a full-width
// load of the last register stays inside the buffer.
template <class Ops, int Nb, int Nr, int R>
inline void DecryptGroup(const std::uint32_t* schedule, typename Ops::V& x, std::uint8_t* base,
                         bool last_full) {
  using V = typename Ops::V;
  constexpr int kBlock = 4 * Nb, kData = Ops::template kData<Nb>;
  const V first = Ops::template FirstKey<Nb>(schedule);
  V c[R], s[R];
#pragma GCC unroll 16
  for (int j = 0; j < R; ++j) {
    c[j] = Ops::template LoadData<Nb>(base + j * kData, j + 1 < R || last_full);
    s[j] = Ops::Xor(c[j], first);
  }
  {
    const V key = Ops::template RoundKey<Nb>(schedule, 1);
#pragma GCC unroll 16
    for (int j = 0; j < R; ++j) s[j] = Ops::Dec(Ops::template FirstRearrange<Nb>(s[j]), key);
  }
#pragma GCC unroll 14
  for (int k = 2; k < Nr; ++k) {
    const V key = Ops::template RoundKey<Nb>(schedule, k);
#pragma GCC unroll 16
    for (int j = 0; j < R; ++j) s[j] = Ops::Dec(Ops::template Rearrange<Nb>(s[j]), key);
  }
  {
    const V key = Ops::template RoundKey<Nb>(schedule, Nr);
#pragma GCC unroll 16
    for (int j = 0; j < R; ++j) s[j] = Ops::DecLast(Ops::template Rearrange<Nb>(s[j]), key);
  }
#pragma GCC unroll 16
  for (int j = R - 1; j > 0; --j) {
    const V previous = Ops::Load(base + j * kData - kBlock);
    Ops::template StoreData<Nb>(base + j * kData,
                                Ops::Xor(Ops::template ToPacked<Nb>(s[j]), previous));
  }
  Ops::template StoreData<Nb>(
      base, Ops::Xor(Ops::template ToPacked<Nb>(s[0]), Ops::template Previous<Nb>(x, c[0])));
  x = c[R - 1];
}

// The whole registers of the buffer: groups of R, then single registers.
template <class Ops, int Nb, int Nr, int R>
std::uint32_t DecryptBuffer(const std::uint32_t* schedule, const std::uint8_t* iv,
                            std::uint8_t* data, std::uint32_t length, std::uint8_t* chain) {
  constexpr std::uint32_t kBlock = 4 * Nb, kData = Ops::template kData<Nb>,
                          kWidth = sizeof(typename Ops::V);
  const std::uint32_t done = length / kData * kData;
  if (done == 0) return 0;
  if (done < length) std::memcpy(chain, data + done - kBlock, kBlock);
  typename Ops::V x = Ops::template ChainFromIv<Nb>(iv);
  std::uint32_t offset = 0;
  for (; done - offset >= R * kData; offset += R * kData)
    DecryptGroup<Ops, Nb, Nr, R>(schedule, x, data + offset,
                                 offset + (R - 1) * kData + kWidth <= length);
  for (; offset < done; offset += kData)
    DecryptGroup<Ops, Nb, Nr, 1>(schedule, x, data + offset, offset + kWidth <= length);
  return done;
}

// A tier's decryption: `prefix` (a DecryptPrefixVaes* of vaes.h) over the
// registers the buffer fills, then the rest in XMM registers, chained from
// the prefix's last ciphertext block.
template <class Prefix>
inline void DecryptWithXmmTail(Prefix prefix, int nb, int nr, const std::uint32_t* enc_key,
                               const std::uint32_t* dec_key, const std::uint8_t* iv,
                               std::uint8_t* data, std::uint32_t length) {
  std::uint8_t chain[32];
  const std::uint32_t done = prefix(nb, nr, dec_key, iv, data, length, chain);
  if (done < length)
    aesni::DecryptCbc(nb, nr, enc_key, dec_key, done == 0 ? iv : chain, data + done, length - done);
}

}  // namespace
}  // namespace zel

#endif  // ZELLIB_CIPHER_VAES_CBC_H
