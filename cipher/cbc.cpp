// The table path's block rounds and CBC over a buffer (NIST SP 800-38A,
// 6.2), in place: the reference engine, whose lookups are indexed by key
// and data bytes, run only where a test selects it (cipher_path.h).
//
// Each middle round is, per column, four lookups in the direction's one
// round table (rows 1-3 use the row-0 entry rotated), three rotations and
// four XORs, then AddRoundKey; the last round takes bytes from the S-box.
//
// The cipher state lives in local arrays that the compiler keeps in
// registers; zeroing them block by block would force them into memory and
// cost a third of the speed. Instead Clear wipes the key part when a buffer
// is done, and the caller overwrites the stack that the block code used
// (spilt registers included) from a frame above every frame of the engine
// (engine.h): nothing of the state or the key outlives the call, however
// the compiler arranges the frames below.

#include "cipher/block_sizes.h"
#include "cipher/cipher_tier.h"
#include "cipher/engine.h"
#include "cipher/words.h"

using zel::ByteOf;
using zel::RotL;

namespace {

// ShiftRows offsets of rows 1 to 3, as constants of the block size.
template <int Nb>
struct RowOffsets {
  static constexpr int c1 = zel::RowOffset(Nb, 1);
  static constexpr int c2 = zel::RowOffset(Nb, 2);
  static constexpr int c3 = zel::RowOffset(Nb, 3);
};

// The column whose row-r byte moves into column j: rows rotate left when
// encrypting and right when decrypting.
template <int Nb, bool Inverse>
constexpr int Source(int j, int offset) {
  return Inverse ? (j - offset + Nb) % Nb : (j + offset) % Nb;
}

// One middle round on `Lanes` independent states.
template <int Nb, int Lanes, bool Inverse>
inline void Round(const std::uint32_t* table, const std::uint32_t* round_key,
                  const std::uint32_t (&in)[Lanes][Nb], std::uint32_t (&out)[Lanes][Nb]) {
  using O = RowOffsets<Nb>;
#pragma GCC unroll 8
  for (int l = 0; l < Lanes; ++l) {
#pragma GCC unroll 8
    for (int j = 0; j < Nb; ++j) {
      out[l][j] = table[ByteOf(in[l][j], 0)] ^
                  RotL(table[ByteOf(in[l][Source<Nb, Inverse>(j, O::c1)], 1)], 8) ^
                  RotL(table[ByteOf(in[l][Source<Nb, Inverse>(j, O::c2)], 2)], 16) ^
                  RotL(table[ByteOf(in[l][Source<Nb, Inverse>(j, O::c3)], 3)], 24) ^ round_key[j];
    }
  }
}

// The last round: SubBytes and ShiftRows through the byte S-box, then the
// last round key.
template <int Nb, int Lanes, bool Inverse>
inline void FinalRound(const std::uint8_t* box, const std::uint32_t* round_key,
                       const std::uint32_t (&in)[Lanes][Nb], std::uint32_t (&out)[Lanes][Nb]) {
  using O = RowOffsets<Nb>;
#pragma GCC unroll 8
  for (int l = 0; l < Lanes; ++l) {
#pragma GCC unroll 8
    for (int j = 0; j < Nb; ++j) {
      out[l][j] = (std::uint32_t(box[ByteOf(in[l][j], 0)]) |
                   std::uint32_t(box[ByteOf(in[l][Source<Nb, Inverse>(j, O::c1)], 1)]) << 8 |
                   std::uint32_t(box[ByteOf(in[l][Source<Nb, Inverse>(j, O::c2)], 2)]) << 16 |
                   std::uint32_t(box[ByteOf(in[l][Source<Nb, Inverse>(j, O::c3)], 3)]) << 24) ^
                  round_key[j];
    }
  }
}

// Rounds 1 to nr: `a` holds the state after the first AddRoundKey and
// receives the result; `b` is the other buffer. nr is always even (10, 12
// or 14), so the middle rounds pair up but for the last one.
template <int Nb, int Lanes, bool Inverse>
inline void RunRounds(const std::uint32_t* table, const std::uint8_t* box,
                      const std::uint32_t* schedule, int nr, std::uint32_t (&a)[Lanes][Nb],
                      std::uint32_t (&b)[Lanes][Nb]) {
  int k = 1;
  for (; k + 1 < nr; k += 2) {
    Round<Nb, Lanes, Inverse>(table, schedule + k * Nb, a, b);
    Round<Nb, Lanes, Inverse>(table, schedule + (k + 1) * Nb, b, a);
  }
  Round<Nb, Lanes, Inverse>(table, schedule + k * Nb, a, b);
  FinalRound<Nb, Lanes, Inverse>(box, schedule + nr * Nb, b, a);
}

}  // namespace

void zel::TierEntries::TableEncrypt(CAES& e, const std::uint8_t* iv, std::uint8_t* data,
                                    std::uint32_t length) {
  e.RunBlocks(iv, data, length, true);
}

void zel::TierEntries::TableDecrypt(CAES& e, const std::uint8_t* iv, std::uint8_t* data,
                                    std::uint32_t length) {
  e.RunBlocks(iv, data, length, false);
}

void CAES::RunBlocks(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                     bool encrypting) {
  for (int k = 0; k < nb; ++k) chain[k] = zel::LoadWord(iv + 4 * k);
  zel::WithBlockSize(nb, nr, [&](auto size) {
    constexpr int kNb = decltype(size)::nb;
    encrypting ? EncryptBuffer<kNb>(data, length) : DecryptBuffer<kNb>(data, length);
  });
}

template <int Nb>
__attribute__((noinline)) void CAES::EncryptBuffer(std::uint8_t* data, std::uint32_t length) {
  for (std::uint32_t offset = 0; offset < length; offset += 4 * Nb) EncryptBlock<Nb>(data + offset);
}

// Each step of CBC encryption needs the previous ciphertext block, so blocks
// go one at a time: the plaintext is XORed with the chain value (the vector,
// first) and the first round key, and the result becomes the next chain.
template <int Nb>
inline void CAES::EncryptBlock(std::uint8_t* block) {
  std::uint32_t a[1][Nb], b[1][Nb];
  for (int j = 0; j < Nb; ++j) a[0][j] = zel::LoadWord(block + 4 * j) ^ chain[j] ^ enc_key[j];
  RunRounds<Nb, 1, false>(enc_table, sbox, enc_key, nr, a, b);
  for (int j = 0; j < Nb; ++j) {
    zel::StoreWord(block + 4 * j, a[0][j]);
    chain[j] = a[0][j];
  }
}

// CBC decryption has no chain between the cipher steps: blocks are decrypted
// several at a time, which keeps the table lookups of independent blocks in
// flight together; the rest go one at a time. With x86's seven registers
// two blocks side by side do better than four.
#if defined(__i386__)
constexpr int kDecryptLanes = 2;
#else
constexpr int kDecryptLanes = 4;
#endif

template <int Nb>
__attribute__((noinline)) void CAES::DecryptBuffer(std::uint8_t* data, std::uint32_t length) {
  constexpr std::uint32_t kBlock = 4 * Nb, kGroup = kDecryptLanes * kBlock;
  std::uint32_t offset = 0;
  for (; length - offset >= kGroup; offset += kGroup)
    DecryptBlocks<Nb, kDecryptLanes>(data + offset);
  for (; offset < length; offset += kBlock) DecryptBlocks<Nb, 1>(data + offset);
}

// The equivalent inverse cipher (FIPS-197 5.3.5) on `Lanes` consecutive
// blocks. Each ciphertext block is saved as the chain value of the next
// before the block is overwritten, which is what makes in-place decryption
// chain correctly; chain_prev holds the value the first block XORs with.
template <int Nb, int Lanes>
inline void CAES::DecryptBlocks(std::uint8_t* blocks) {
  std::uint32_t a[Lanes][Nb], b[Lanes][Nb], cipher[Lanes][Nb];
  for (int l = 0; l < Lanes; ++l)
    for (int j = 0; j < Nb; ++j) {
      cipher[l][j] = zel::LoadWord(blocks + 4 * (l * Nb + j));
      a[l][j] = cipher[l][j] ^ dec_key[j];
    }
  RunRounds<Nb, Lanes, true>(dec_table, inv_sbox, dec_key, nr, a, b);
  for (int j = 0; j < Nb; ++j) chain_prev[j] = chain[j];
  for (int l = 0; l < Lanes; ++l)
    for (int j = 0; j < Nb; ++j) {
      const std::uint32_t previous = l == 0 ? chain_prev[j] : cipher[l - 1][j];
      zel::StoreWord(blocks + 4 * (l * Nb + j), a[l][j] ^ previous);
    }
  for (int j = 0; j < Nb; ++j) chain[j] = cipher[Lanes - 1][j];
}
