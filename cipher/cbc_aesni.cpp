// The AES-NI tier's block rounds and CBC over a buffer (aesni.h; NIST SP
// 800-38A 6.2, in place), with the schedules MakeKey made.
//
// 4-word blocks are AES: one XMM register per state, AESENC/AESENCLAST
// with enc_key and, for the equivalent inverse cipher (FIPS-197 5.3.5),
// AESDEC/AESDECLAST with dec_key, whose middle rounds already went through
// InvMixColumns.
//
// 6- and 8-word blocks hold a state in two registers, columns 0-3 and 4-7
// (for 6 words, columns 4 and 5 in the low half of the second, the rest
// zero). AESENC on a register does ShiftRows within its four columns, then
// SubBytes, MixColumns and AddRoundKey, which act on each column alone. So
// each round first moves bytes between and within the two registers with
// byte shuffles such that the instruction's own ShiftRows completes
// Rijndael's wide one (row offsets 1, 2, 3 for 6 words, 1, 3, 4 for 8);
// each half is two shuffles, one per source register, ORed together (for
// 6-word blocks one shuffle cannot do, as two source bytes land on the same
// slot of row 3). Decryption does the same around InvShiftRows.
//
// Round keys are read with unaligned loads: enc_key and dec_key have no
// 16-byte alignment inside CAES. Every shuffle mask and loop bound is a
// constant: no memory access and no branch depends on the key or the data.
// Compiled with -maes -mssse3 -msse4.1 and -mstackrealign (a thread may
// enter with a stack aligned to 4 bytes only, and spilt XMM values need 16);
// run only where cipher_path.h found those instructions.

#include <smmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#include "cipher/aesni.h"
#include "cipher/block_sizes.h"
#include "cipher/words.h"

namespace {

// Blocks that CBC decryption runs side by side (it has no chain between the
// cipher steps), for Nb = 4, 6, 8: chosen by measurement for the XMM
// registers there are, 8 in 32-bit and 16 in 64-bit code (docs/benchmark.md).
#if defined(__x86_64__)
constexpr int kDecryptLanes[3] = {8, 4, 4};
#else
constexpr int kDecryptLanes[3] = {4, 8, 8};
#endif

using V = __m128i;

inline V Load(const void* p) {
  return _mm_loadu_si128(static_cast<const V*>(p));
}
inline V LoadLow(const void* p) {
  return _mm_loadl_epi64(static_cast<const V*>(p));
}
inline void Store(void* p, V v) {
  _mm_storeu_si128(static_cast<V*>(p), v);
}
inline void StoreLow(void* p, V v) {
  _mm_storel_epi64(static_cast<V*>(p), v);
}

// For each byte of the two registers as a half's AES round needs them, the
// byte of the state it takes: masks[h][g] picks, for half h, the bytes that
// come from register g (0x80 where they come from the other register, or,
// past column nb, from none).
struct ShuffleMasks {
  alignas(16) std::int8_t masks[2][2][16];
};

constexpr ShuffleMasks MakeShuffleMasks(int nb, bool inverse) {
  ShuffleMasks s{};
  for (int h = 0; h < 2; ++h)
    for (int g = 0; g < 2; ++g)
      for (int q = 0; q < 16; ++q) s.masks[h][g][q] = -128;
  for (int h = 0; h < 2; ++h)
    for (int p = 0; p < 4; ++p)
      for (int r = 0; r < 4; ++r) {
        // Slot (p, r) ends up in column j of the half after the instruction's
        // (Inv)ShiftRows, which is wide column 4h + j.
        const int j = inverse ? (p + r) % 4 : (p - r + 4) % 4;
        const int wide = 4 * h + j;
        if (wide >= nb) continue;
        const int from = inverse ? (wide - zel::RowOffset(nb, r) + nb) % nb
                                 : (wide + zel::RowOffset(nb, r)) % nb;
        s.masks[h][from / 4][4 * p + r] = std::int8_t(4 * (from % 4) + r);
      }
  return s;
}

constexpr ShuffleMasks kEncryptShuffle6 = MakeShuffleMasks(6, false);
constexpr ShuffleMasks kDecryptShuffle6 = MakeShuffleMasks(6, true);
constexpr ShuffleMasks kEncryptShuffle8 = MakeShuffleMasks(8, false);
constexpr ShuffleMasks kDecryptShuffle8 = MakeShuffleMasks(8, true);

template <int Nb, bool Inverse>
inline const ShuffleMasks& Shuffle() {
  if constexpr (Nb == 6) return Inverse ? kDecryptShuffle6 : kEncryptShuffle6;
  return Inverse ? kDecryptShuffle8 : kEncryptShuffle8;
}

inline V Mask(const ShuffleMasks& s, int h, int g) {
  return _mm_load_si128(reinterpret_cast<const V*>(s.masks[h][g]));
}

// One block's state: a register, or two for wide blocks (hi unused for 4).
struct Wide {
  V lo, hi;
};

// Block and round-key access by block size.
template <int Nb>
struct Layout {
  static Wide LoadBlock(const std::uint8_t* p) {
    if constexpr (Nb == 4) return {Load(p), _mm_setzero_si128()};
    if constexpr (Nb == 6) return {Load(p), LoadLow(p + 16)};
    return {Load(p), Load(p + 16)};
  }
  static void StoreBlock(std::uint8_t* p, const Wide& s) {
    Store(p, s.lo);
    if constexpr (Nb == 6) StoreLow(p + 16, s.hi);
    if constexpr (Nb == 8) Store(p + 16, s.hi);
  }
  static Wide RoundKey(const std::uint32_t* schedule, int round) {
    return LoadBlock(reinterpret_cast<const std::uint8_t*>(schedule + round * Nb));
  }
};

inline Wide Xor(const Wide& a, const Wide& b) {
  return {_mm_xor_si128(a.lo, b.lo), _mm_xor_si128(a.hi, b.hi)};
}

// The shuffle before a wide round (identity for 4-word blocks, where AES's
// ShiftRows is the whole of it).
template <int Nb, bool Inverse>
inline Wide Rearrange(const Wide& s) {
  if constexpr (Nb == 4) return s;
  const ShuffleMasks& m = Shuffle<Nb, Inverse>();
  return {
      _mm_or_si128(_mm_shuffle_epi8(s.lo, Mask(m, 0, 0)), _mm_shuffle_epi8(s.hi, Mask(m, 0, 1))),
      _mm_or_si128(_mm_shuffle_epi8(s.lo, Mask(m, 1, 0)), _mm_shuffle_epi8(s.hi, Mask(m, 1, 1)))};
}

template <int Nb, bool Inverse, bool Last>
inline Wide Round(const Wide& s, const Wide& k) {
  const Wide t = Rearrange<Nb, Inverse>(s);
  V lo, hi = t.hi;
  if constexpr (Inverse) {
    lo = Last ? _mm_aesdeclast_si128(t.lo, k.lo) : _mm_aesdec_si128(t.lo, k.lo);
    if (Nb > 4) hi = Last ? _mm_aesdeclast_si128(t.hi, k.hi) : _mm_aesdec_si128(t.hi, k.hi);
  } else {
    lo = Last ? _mm_aesenclast_si128(t.lo, k.lo) : _mm_aesenc_si128(t.lo, k.lo);
    if (Nb > 4) hi = Last ? _mm_aesenclast_si128(t.hi, k.hi) : _mm_aesenc_si128(t.hi, k.hi);
  }
  return {lo, hi};
}

// Rounds 1 to Nr on `Lanes` states that already hold the first AddRoundKey.
template <int Nb, int Nr, int Lanes, bool Inverse>
inline void RunRounds(const std::uint32_t* schedule, Wide (&s)[Lanes]) {
#pragma GCC unroll 14
  for (int k = 1; k < Nr; ++k) {
    const Wide key = Layout<Nb>::RoundKey(schedule, k);
#pragma GCC unroll 8
    for (int l = 0; l < Lanes; ++l) s[l] = Round<Nb, Inverse, false>(s[l], key);
  }
  const Wide last = Layout<Nb>::RoundKey(schedule, Nr);
#pragma GCC unroll 8
  for (int l = 0; l < Lanes; ++l) s[l] = Round<Nb, Inverse, true>(s[l], last);
}

// Each block needs the previous ciphertext: one at a time.
template <int Nb, int Nr>
void EncryptBuffer(const std::uint32_t* schedule, const std::uint8_t* iv, std::uint8_t* data,
                   std::uint32_t length) {
  using L = Layout<Nb>;
  Wide chain = L::LoadBlock(iv);
  const Wide first = L::RoundKey(schedule, 0);
  for (std::uint32_t offset = 0; offset < length; offset += 4 * Nb) {
    Wide s[1] = {Xor(Xor(L::LoadBlock(data + offset), first), chain)};
    RunRounds<Nb, Nr, 1, false>(schedule, s);
    L::StoreBlock(data + offset, s[0]);
    chain = s[0];
  }
}

// `Lanes` consecutive blocks side by side. Each ciphertext block is kept
// in a register until the next block's output is XORed with it, which is
// what makes in-place decryption chain correctly.
template <int Nb, int Nr, int Lanes>
inline void DecryptGroup(const std::uint32_t* schedule, Wide& chain, std::uint8_t* blocks) {
  using L = Layout<Nb>;
  const Wide first = L::RoundKey(schedule, 0);
  Wide cipher[Lanes], s[Lanes];
#pragma GCC unroll 8
  for (int l = 0; l < Lanes; ++l) {
    cipher[l] = L::LoadBlock(blocks + 4 * Nb * l);
    s[l] = Xor(cipher[l], first);
  }
  RunRounds<Nb, Nr, Lanes, true>(schedule, s);
#pragma GCC unroll 8
  for (int l = 0; l < Lanes; ++l)
    L::StoreBlock(blocks + 4 * Nb * l, Xor(s[l], l == 0 ? chain : cipher[l - 1]));
  chain = cipher[Lanes - 1];
}

template <int Nb, int Nr>
void DecryptBuffer(const std::uint32_t* schedule, const std::uint8_t* iv, std::uint8_t* data,
                   std::uint32_t length) {
  constexpr int kLanes = kDecryptLanes[(Nb - 4) / 2];
  constexpr std::uint32_t kBlock = 4 * Nb, kGroup = kLanes * kBlock;
  Wide chain = Layout<Nb>::LoadBlock(iv);
  std::uint32_t offset = 0;
  for (; length - offset >= kGroup; offset += kGroup)
    DecryptGroup<Nb, Nr, kLanes>(schedule, chain, data + offset);
  for (; offset < length; offset += kBlock) DecryptGroup<Nb, Nr, 1>(schedule, chain, data + offset);
}

}  // namespace

// The sizes are checked by the engine; nr is max(nb, nk) + 6.
void zel::aesni::EncryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t*,
                            const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  WithBlockSize(nb, nr, [&](auto size) {
    EncryptBuffer<decltype(size)::nb, decltype(size)::nr>(enc_key, iv, data, length);
  });
}

void zel::aesni::DecryptCbc(int nb, int nr, const std::uint32_t*, const std::uint32_t* dec_key,
                            const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
  WithBlockSize(nb, nr, [&](auto size) {
    DecryptBuffer<decltype(size)::nb, decltype(size)::nr>(dec_key, iv, data, length);
  });
}
