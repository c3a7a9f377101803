// The zmm tier: CBC decryption of AES blocks with VAES on ZMM registers,
// four blocks per register (vaes_cbc.h). The wide blocks are
// cbc_vaes_zmm_vbmi.cpp's where the processor has AVX512VBMI, else the ymm
// tier's; AES encryption is a chain of one block at a time and stays with
// the XMM form.
//
// Each round key is broadcast into a register once per round and group
// (taking it as a memory operand in every VAESDEC cost 1.4x at 1 MiB); the
// ciphertext one block before a register's blocks comes from memory, or,
// for a group's first register, from the chain register by VALIGNQ.
//
// Compiled with -maes -mavx2 -mvaes -mavx512f -mavx512bw -mavx512vl and
// -mstackrealign; run only where cipher_path.h found them and XCR0 says the
// system saves the ZMM state.

#include "cipher/block_sizes.h"
#include "cipher/vaes.h"
#include "cipher/vaes_cbc.h"
#include "cipher/vaes_intrinsics.h"

namespace zel {
namespace {

struct Zmm {
  using V = __m512i;
  template <int Nb>
  static constexpr int kData = 64;

  static V Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V Dec(V s, V k) { return _mm512_aesdec_epi128(s, k); }
  static V DecLast(V s, V k) { return _mm512_aesdeclast_epi128(s, k); }
  template <int Nb>
  static V LoadData(const std::uint8_t* p, bool) {
    return Load(p);
  }
  template <int Nb>
  static void StoreData(std::uint8_t* p, V v) {
    _mm512_storeu_si512(p, v);
  }
  template <int Nb>
  static V RoundKey(const std::uint32_t* schedule, int round) {
    return _mm512_broadcast_i32x4(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 4 * round)));
  }
  template <int Nb>
  static V FirstKey(const std::uint32_t* schedule) {
    return RoundKey<Nb>(schedule, 0);
  }
  template <int Nb>
  static V Rearrange(V s) {
    return s;
  }
  template <int Nb>
  static V FirstRearrange(V s) {
    return s;
  }
  template <int Nb>
  static V ToPacked(V s) {
    return s;
  }
  template <int Nb>
  static V ChainFromIv(const std::uint8_t* iv) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
  }
  // x's last block, then c's first three.
  template <int Nb>
  static V Previous(V x, V c) {
    return _mm512_alignr_epi64(c, x, 6);
  }
};

// Registers per group, by measurement (x86-64 has 32 ZMM registers, x86 8).
#if defined(__x86_64__)
constexpr int kGroup = 8;
#else
constexpr int kGroup = 5;
#endif

}  // namespace

std::uint32_t DecryptPrefixVaesZmm(int nb, int nr, const std::uint32_t* dec_key,
                                   const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                                   std::uint8_t* chain) {
  return WithBlockSize(nb, nr, [&](auto size) -> std::uint32_t {
    if constexpr (decltype(size)::nb != 4) {
      return 0;
    } else {
      return DecryptBuffer<Zmm, 4, decltype(size)::nr, kGroup>(dec_key, iv, data, length, chain);
    }
  });
}

void vaes_zmm::DecryptCbc(int nb, int nr, const std::uint32_t* enc_key,
                          const std::uint32_t* dec_key, const std::uint8_t* iv, std::uint8_t* data,
                          std::uint32_t length) {
  DecryptWithXmmTail(nb == 4 ? DecryptPrefixVaesZmm : DecryptPrefixVaesYmm, nb, nr, enc_key,
                     dec_key, iv, data, length);
}

}  // namespace zel
