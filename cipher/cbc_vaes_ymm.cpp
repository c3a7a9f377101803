// The ymm tier: CBC decryption with VAES on YMM registers, two AES blocks or
// one wide block per register (vaes_cbc.h). Encryption is a chain of one
// block at a time, which a wider register does not shorten: it stays with
// the XMM form.
//
// The wide blocks' ShiftRows crosses the two lanes, which VEX-encoded
// shuffles cannot do in one instruction (VPERMB is AVX-512): each round
// takes the register and its lanes swapped (VPERMQ), shuffles each within
// its lanes (VPSHUFB) so that the instruction's own ShiftRows completes the
// wide one, and ORs the two. That is one instruction fewer per block and
// round than the XMM form's two shuffles and an OR per half.
//
// Compiled with -maes -mavx2 -mvaes and -mstackrealign, and nothing of
// AVX-512, so no EVEX-encoded instruction is in this file's object (the
// build checks that): a processor with VAES but without AVX-512 runs it.

#include "cipher/block_sizes.h"
#include "cipher/vaes.h"
#include "cipher/vaes_cbc.h"
#include "cipher/vaes_intrinsics.h"

namespace zel {
namespace {

using V = __m256i;

// The VPSHUFB masks of the wide rounds: `same` takes, per lane, the bytes
// that come from that lane, `cross` those from the other (in the swapped
// register); 0x80 elsewhere.
struct LaneShuffle {
  ByteTable same, cross;
};

constexpr LaneShuffle MakeLaneShuffle(int nb, bool inverse) {
  LaneShuffle m{};
  for (int q = 0; q < 32; ++q) {
    const int from = WideSource(nb, inverse, q);
    const bool here = from >= 0 && from / 16 == q / 16;
    const bool there = from >= 0 && from / 16 != q / 16;
    m.same.b[q] = here ? std::uint8_t(from % 16) : 0x80;
    m.cross.b[q] = there ? std::uint8_t(from % 16) : 0x80;
  }
  return m;
}

constexpr LaneShuffle kInverseShuffle6 = MakeLaneShuffle(6, true);
constexpr LaneShuffle kInverseShuffle8 = MakeLaneShuffle(8, true);

inline V Table(const ByteTable& t) {
  return _mm256_load_si256(reinterpret_cast<const V*>(t.b));
}

struct Ymm {
  using V = __m256i;
  template <int Nb>
  static constexpr int kData = Nb == 4 ? 32 : 4 * Nb;

  static V Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V Dec(V s, V k) { return _mm256_aesdec_epi128(s, k); }
  static V DecLast(V s, V k) { return _mm256_aesdeclast_epi128(s, k); }

  // A 6-word block is 24 bytes: a full-width load only where the 8 bytes
  // after it are in the buffer, else 16 and 8.
  template <int Nb>
  static V LoadData(const std::uint8_t* p, bool full) {
    if (Nb != 6 || full) return Load(p);
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)), 1);
  }
  template <int Nb>
  static void StoreData(std::uint8_t* p, V v) {
    if constexpr (Nb == 6) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(v, 1));
    } else {
      _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
    }
  }

  // Round keys in lane layout: an AES key in both lanes, a wide one as it
  // lies in the schedule (columns 6 and 7 of a 6-word key are the next
  // round's, and land in junk columns only).
  template <int Nb>
  static V RoundKey(const std::uint32_t* schedule, int round) {
    const std::uint32_t* k = schedule + round * Nb;
    if constexpr (Nb == 4)
      return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k)));
    return _mm256_loadu_si256(reinterpret_cast<const V*>(k));
  }
  template <int Nb>
  static V FirstKey(const std::uint32_t* schedule) {
    return RoundKey<Nb>(schedule, 0);
  }

  template <int Nb>
  static V Rearrange(V s) {
    if constexpr (Nb == 4) return s;
    const LaneShuffle& m = Nb == 6 ? kInverseShuffle6 : kInverseShuffle8;
    const V swapped = _mm256_permute4x64_epi64(s, 0x4E);
    return _mm256_or_si256(_mm256_shuffle_epi8(s, Table(m.same)),
                           _mm256_shuffle_epi8(swapped, Table(m.cross)));
  }
  template <int Nb>
  static V FirstRearrange(V s) {
    return Rearrange<Nb>(s);
  }
  template <int Nb>
  static V ToPacked(V s) {
    return s;
  }

  // The chain register holds the previous ciphertext in its last block.
  template <int Nb>
  static V ChainFromIv(const std::uint8_t* iv) {
    if constexpr (Nb == 4)
      return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
    return LoadData<Nb>(iv, Nb == 8);
  }
  // The ciphertext one block before each block of `c`.
  template <int Nb>
  static V Previous(V x, V c) {
    if constexpr (Nb == 4) return _mm256_permute2x128_si256(x, c, 0x21);
    return x;
  }
};

#if defined(__x86_64__)
constexpr int kGroup4 = 8, kGroupWide = 8;
#else
constexpr int kGroup4 = 5, kGroupWide = 7;
#endif

}  // namespace

std::uint32_t DecryptPrefixVaesYmm(int nb, int nr, const std::uint32_t* dec_key,
                                   const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                                   std::uint8_t* chain) {
  return WithBlockSize(nb, nr, [&](auto size) {
    constexpr int kNb = decltype(size)::nb, kGroup = kNb == 4 ? kGroup4 : kGroupWide;
    return DecryptBuffer<Ymm, kNb, decltype(size)::nr, kGroup>(dec_key, iv, data, length, chain);
  });
}

void vaes_ymm::DecryptCbc(int nb, int nr, const std::uint32_t* enc_key,
                          const std::uint32_t* dec_key, const std::uint8_t* iv, std::uint8_t* data,
                          std::uint32_t length) {
  DecryptWithXmmTail(DecryptPrefixVaesYmm, nb, nr, enc_key, dec_key, iv, data, length);
}

}  // namespace zel
