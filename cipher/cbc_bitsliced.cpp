// The bitsliced tier's CBC (see bitsliced.h), NIST SP 800-38A 6.2, in
// place. The planes are words in the processor's general-purpose
// registers.
//
// Every loop bound is nb, nr or the length, every index a counter, every
// mask and shift a constant: no memory access and no branch depends on
// the key or the data.

#include <cstdint>
#include <type_traits>

#include "cipher/bitsliced.h"
#include "cipher/bitsliced_layout.h"
#include "cipher/bitsliced_rounds.h"
#include "cipher/block_sizes.h"
#include "cipher/words.h"

namespace zel {
namespace bitsliced {
namespace {

// Decryption fills a set of planes as wide as the registers: 4 AES blocks
// (2 wide ones) side by side on x86-64, 2 (1) on x86.
using DecryptWord = std::conditional_t<sizeof(void*) == 8, std::uint64_t, std::uint32_t>;
// Encryption has one block to work on at a time, and it fits 32-bit
// planes. On x86-64 these beat 64-bit ones: AES-256 took 4.4 times the
// table path's time against 4.6, 256-bit blocks 3.0 against 3.2. Their
// masks are immediates, and packing spreads no bytes.
using EncryptWord = std::uint32_t;

constexpr int kMaxRounds = 14;

// The chain lives in planes: the next plaintext block is packed and XORed
// into the last ciphertext block as it stands after the rounds, so only
// that XOR waits for the block before. 4-word blocks take the rounds that
// defer ShiftRows (bitsliced_rounds.h), on keys turned to match.
template <class Word, int Nb>
void EncryptBuffer(int nr, const std::uint32_t* enc_key, const std::uint8_t* iv, std::uint8_t* data,
                   std::uint32_t length) {
  Word keys[kMaxRounds + 1][8];
  PackRoundKeys<Word, Nb>(enc_key, nr, keys);
  if constexpr (Nb == 4) DeferRoundKeys(keys, nr);
  std::uint32_t words[Nb];
  for (int c = 0; c < Nb; ++c) words[c] = LoadWord(iv + 4 * c);
  Word chain[8];
  Pack<Word, Nb, 1>(words, chain);
  for (std::uint32_t offset = 0; offset < length; offset += 4 * Nb) {
    std::uint8_t* block = data + offset;
    for (int c = 0; c < Nb; ++c) words[c] = LoadWord(block + 4 * c);
    Word q[8];
    Pack<Word, Nb, 1>(words, q);
    for (int i = 0; i < 8; ++i) q[i] ^= chain[i];
    if constexpr (Nb == 4)
      EncryptRoundsDeferred(q, keys, nr);
    else
      CipherRounds<Word, Nb, false>(q, keys, nr);
    for (int i = 0; i < 8; ++i) chain[i] = q[i];
    Unpack<Word, Nb, 1>(q, words);
    for (int c = 0; c < Nb; ++c) StoreWord(block + 4 * c, words[c]);
  }
}

// Up to a set's worth of consecutive blocks at `blocks`, `count` of them;
// the rest of the set decrypts zeros, which are not stored. Every
// ciphertext block is read before any block is written, so that in-place
// decryption chains correctly; `chain` holds the block before the first
// and receives the last.
template <class Word, int Nb>
inline void DecryptSet(const Word (*keys)[8], int nr, int count, std::uint8_t* blocks,
                       std::uint32_t (&chain)[Nb]) {
  constexpr int kSet = Layout<Word, Nb>::kBlocks;
  std::uint32_t cipher[kSet * Nb] = {};
  for (int w = 0; w < count * Nb; ++w) cipher[w] = LoadWord(blocks + 4 * w);
  Word q[8];
  Pack<Word, Nb, kSet>(cipher, q);
  CipherRounds<Word, Nb, true>(q, keys, nr);
  std::uint32_t plain[kSet * Nb];
  Unpack<Word, Nb, kSet>(q, plain);
  for (int c = 0; c < Nb; ++c) StoreWord(blocks + 4 * c, plain[c] ^ chain[c]);
  for (int w = Nb; w < count * Nb; ++w) StoreWord(blocks + 4 * w, plain[w] ^ cipher[w - Nb]);
  for (int c = 0; c < Nb; ++c) chain[c] = cipher[(count - 1) * Nb + c];
}

template <class Word, int Nb>
void DecryptBuffer(int nr, const std::uint32_t* dec_key, const std::uint8_t* iv, std::uint8_t* data,
                   std::uint32_t length) {
  constexpr int kSet = Layout<Word, Nb>::kBlocks;
  constexpr std::uint32_t kBlock = 4 * Nb;
  Word keys[kMaxRounds + 1][8];
  PackRoundKeys<Word, Nb>(dec_key, nr, keys);
  std::uint32_t chain[Nb];
  for (int c = 0; c < Nb; ++c) chain[c] = LoadWord(iv + 4 * c);
  std::uint32_t offset = 0;
  for (; length - offset >= kSet * kBlock; offset += kSet * kBlock)
    DecryptSet<Word, Nb>(keys, nr, kSet, data + offset, chain);
  // A set of one block has no remainder.
  if constexpr (kSet > 1) {
    if (offset < length)
      DecryptSet<Word, Nb>(keys, nr, int((length - offset) / kBlock), data + offset, chain);
  }
}

}  // namespace

void EncryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* /*dec_key*/,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  WithBlockSize(nb, nr, [&](auto size) {
    EncryptBuffer<EncryptWord, decltype(size)::nb>(nr, enc_key, iv, data, length);
  });
}

void DecryptCbc(int nb, int nr, const std::uint32_t* /*enc_key*/, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  WithBlockSize(nb, nr, [&](auto size) {
    DecryptBuffer<DecryptWord, decltype(size)::nb>(nr, dec_key, iv, data, length);
  });
}

}  // namespace bitsliced
}  // namespace zel
