// The zmm tier's wide blocks (6 and 8 words), with AVX512VBMI: CBC
// decryption with VAES on ZMM registers, two wide blocks per register
// (vaes_cbc.h), and encryption one block at a time in a YMM register.
//
// VPERMB permutes the 64 bytes of a register in one instruction: before
// each VAESDEC it moves every byte to where the instruction's own in-lane
// InvShiftRows completes Rijndael's wide one (WideSource). Two 6-word blocks
// are 48 packed bytes; the first round's permutation also spreads them into
// lane layout, and one more puts them back before they are stored (masked,
// to their 48 bytes). Encryption holds a wide block in one YMM register and
// replaces the XMM form's four byte shuffles, two ORs and two AESENCs per
// round with one VPERMB (AVX512VBMI with VL) and one VAESENC: a form with
// one VPERMT2B per 128-bit half measured 0.81-1.14x the XMM form, this one
// 1.03-1.22x (docs/benchmark.md).
//
// Compiled with the zmm tier's flags and -mavx512vbmi; run only where
// ProcessorHasVbmi().

#include "cipher/block_sizes.h"
#include "cipher/vaes.h"
#include "cipher/vaes_cbc.h"
#include "cipher/vaes_intrinsics.h"

namespace zel {
namespace {

using V = __m512i;
using X = __m128i;

constexpr ByteTable MakeRoundTable(int nb, bool inverse, bool packed_input) {
  ByteTable t{};
  for (int q = 0; q < 64; ++q) {
    const int from = WideSource(nb, inverse, q);
    if (from < 0) {
      t.b[q] = std::uint8_t(q % 48);
      continue;
    }
    const int block = from / 32, in_block = from % 32;
    t.b[q] = std::uint8_t(packed_input ? 4 * nb * block + in_block : from);
  }
  return t;
}

// Lane layout back to packed 6-word blocks.
constexpr ByteTable MakePackTable() {
  ByteTable t{};
  for (int q = 0; q < 48; ++q) t.b[q] = std::uint8_t(32 * (q / 24) + q % 24);
  return t;
}

constexpr ByteTable kInverse6 = MakeRoundTable(6, true, false);
constexpr ByteTable kInverse6Packed = MakeRoundTable(6, true, true);
constexpr ByteTable kInverse8 = MakeRoundTable(8, true, false);
constexpr ByteTable kPack6 = MakePackTable();

inline V Table(const ByteTable& t) {
  return _mm512_load_si512(t.b);
}

struct ZmmWide {
  using V = __m512i;
  template <int Nb>
  static constexpr int kData = 8 * Nb;

  static V Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V Dec(V s, V k) { return _mm512_aesdec_epi128(s, k); }
  static V DecLast(V s, V k) { return _mm512_aesdeclast_epi128(s, k); }
  template <int Nb>
  static V LoadData(const std::uint8_t* p, bool full) {
    if (Nb == 8 || full) return Load(p);
    return _mm512_maskz_loadu_epi32(0x0FFF, p);
  }
  template <int Nb>
  static void StoreData(std::uint8_t* p, V v) {
    if constexpr (Nb == 8)
      _mm512_storeu_si512(p, v);
    else
      _mm512_mask_storeu_epi32(p, 0x0FFF, v);
  }
  // A wide round key in both blocks' lanes (a 6-word key's columns 6 and 7
  // are the next round's, and land in junk columns only).
  template <int Nb>
  static V RoundKey(const std::uint32_t* schedule, int round) {
    return _mm512_broadcast_i64x4(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(schedule + Nb * round)));
  }
  // The first AddRoundKey acts on the packed blocks.
  template <int Nb>
  static V FirstKey(const std::uint32_t* schedule) {
    if constexpr (Nb == 8) return RoundKey<8>(schedule, 0);
    const V columns = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0);
    return _mm512_permutexvar_epi32(
        columns,
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(schedule))));
  }
  template <int Nb>
  static V Rearrange(V s) {
    return _mm512_permutexvar_epi8(Table(Nb == 6 ? kInverse6 : kInverse8), s);
  }
  template <int Nb>
  static V FirstRearrange(V s) {
    return _mm512_permutexvar_epi8(Table(Nb == 6 ? kInverse6Packed : kInverse8), s);
  }
  template <int Nb>
  static V ToPacked(V s) {
    if constexpr (Nb == 8) return s;
    return _mm512_permutexvar_epi8(Table(kPack6), s);
  }
  // The chain register keeps the previous ciphertext block at bytes
  // kData - 4 * Nb onwards, where a register's last block is.
  template <int Nb>
  static V ChainFromIv(const std::uint8_t* iv) {
    const V words = _mm512_maskz_loadu_epi64(Nb == 8 ? 0x0F : 0x07, iv);
    if constexpr (Nb == 8)
      return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 1, 2, 3, 0, 1, 2, 3), words);
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 1, 2, 0, 1, 2, 0, 0), words);
  }
  template <int Nb>
  static V Previous(V x, V c) {
    if constexpr (Nb == 8)
      return _mm512_permutex2var_epi64(x, _mm512_setr_epi64(4, 5, 6, 7, 8, 9, 10, 11), c);
    return _mm512_permutex2var_epi64(x, _mm512_setr_epi64(3, 4, 5, 8, 9, 10, 0, 0), c);
  }
};

#if defined(__x86_64__)
constexpr int kGroup = 12;
#else
constexpr int kGroup = 7;
#endif

// Encryption, one wide block at a time (each needs the previous
// ciphertext), in one YMM register in lane layout: per round one VPERMB
// across both lanes, then one VAESENC on both. The table is WideSource's,
// forward; junk columns of a 6-word block take any byte.
constexpr ByteTable MakeForwardTable(int nb) {
  ByteTable t{};
  for (int q = 0; q < 32; ++q) {
    const int from = WideSource(nb, false, q);
    t.b[q] = std::uint8_t(from < 0 ? q : from);
  }
  return t;
}
constexpr ByteTable kForward6 = MakeForwardTable(6);
constexpr ByteTable kForward8 = MakeForwardTable(8);

template <int Nb>
inline __m256i LoadBlock(const std::uint8_t* p) {
  if constexpr (Nb == 8) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const X*>(p))),
      _mm_loadl_epi64(reinterpret_cast<const X*>(p + 16)), 1);
}

template <int Nb, int Nr>
void EncryptBuffer(const std::uint32_t* schedule, const std::uint8_t* iv, std::uint8_t* data,
                   std::uint32_t length) {
  const __m256i idx =
      _mm256_load_si256(reinterpret_cast<const __m256i*>((Nb == 6 ? kForward6 : kForward8).b));
  auto key = [&](int round) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(schedule + Nb * round));
  };
  __m256i chain = LoadBlock<Nb>(iv);
  const __m256i first = LoadBlock<Nb>(reinterpret_cast<const std::uint8_t*>(schedule));
  for (std::uint32_t offset = 0; offset < length; offset += 4 * Nb) {
    __m256i s = _mm256_xor_si256(_mm256_xor_si256(LoadBlock<Nb>(data + offset), first), chain);
#pragma GCC unroll 14
    for (int k = 1; k <= Nr; ++k) {
      const __m256i t = _mm256_permutexvar_epi8(idx, s);
      s = k < Nr ? _mm256_aesenc_epi128(t, key(k)) : _mm256_aesenclast_epi128(t, key(k));
    }
    _mm_storeu_si128(reinterpret_cast<X*>(data + offset), _mm256_castsi256_si128(s));
    if constexpr (Nb == 6)
      _mm_storel_epi64(reinterpret_cast<X*>(data + offset + 16), _mm256_extracti128_si256(s, 1));
    else
      _mm_storeu_si128(reinterpret_cast<X*>(data + offset + 16), _mm256_extracti128_si256(s, 1));
    chain = s;
  }
}

}  // namespace

std::uint32_t DecryptPrefixVaesZmmVbmi(int nb, int nr, const std::uint32_t* dec_key,
                                       const std::uint8_t* iv, std::uint8_t* data,
                                       std::uint32_t length, std::uint8_t* chain) {
  return WithBlockSize(nb, nr, [&](auto size) -> std::uint32_t {
    constexpr int kNb = decltype(size)::nb;
    if constexpr (kNb == 4) {
      return 0;
    } else {
      return DecryptBuffer<ZmmWide, kNb, decltype(size)::nr, kGroup>(dec_key, iv, data, length,
                                                                     chain);
    }
  });
}

// AES blocks as the zmm tier has them: encryption in XMM registers.
void vaes_zmm_vbmi::EncryptCbc(int nb, int nr, const std::uint32_t* enc_key,
                               const std::uint32_t* dec_key, const std::uint8_t* iv,
                               std::uint8_t* data, std::uint32_t length) {
  if (nb == 4) return aesni::EncryptCbc(nb, nr, enc_key, dec_key, iv, data, length);
  WithBlockSize(nb, nr, [&](auto size) {
    constexpr int kNb = decltype(size)::nb;
    if constexpr (kNb != 4) EncryptBuffer<kNb, decltype(size)::nr>(enc_key, iv, data, length);
  });
}

void vaes_zmm_vbmi::DecryptCbc(int nb, int nr, const std::uint32_t* enc_key,
                               const std::uint32_t* dec_key, const std::uint8_t* iv,
                               std::uint8_t* data, std::uint32_t length) {
  DecryptWithXmmTail(nb == 4 ? DecryptPrefixVaesZmm : DecryptPrefixVaesZmmVbmi, nb, nr, enc_key,
                     dec_key, iv, data, length);
}

}  // namespace zel
