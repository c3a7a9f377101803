// The zmm tier: CBC decryption of AES blocks with VAES on ZMM registers,
// four blocks per register (vaes_cbc.h), and the wipe of the AVX-512 state.
// The wide blocks are cbc_vaes_zmm_vbmi.cpp's; AES encryption is a chain of
// one block at a time and stays with the XMM form.
//
// Each round key is broadcast into a register once per round and group
// (taking it as a memory operand in every VAESDEC cost 1.4x at 1 MiB); the
// ciphertext one block before a register's blocks comes from memory, or,
// for a group's first register, from the chain register by VALIGNQ.
//
// Compiled with -maes -mavx2 -mvaes -mavx512f -mavx512bw -mavx512vl and
// -mstackrealign; run only where cipher_path.h found them and XCR0 says the
// system saves the ZMM state.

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

using Pass = std::uint32_t (*)(const std::uint32_t*, const std::uint8_t*, std::uint8_t*,
                               std::uint32_t, std::uint8_t*);

}  // namespace

std::uint32_t RunBuffersVaesZmm(int nb, int nr, bool encrypting, const std::uint32_t* schedule,
                                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                                std::uint8_t* chain) {
  if (nb != 4 || encrypting) return 0;
  const Pass run = nr == 10   ? &DecryptBuffer<Zmm, 4, 10, kGroup>
                   : nr == 12 ? &DecryptBuffer<Zmm, 4, 12, kGroup>
                              : &DecryptBuffer<Zmm, 4, 14, kGroup>;
  return run(schedule, iv, data, length, chain);
}

// As WipeVectorRegistersAvx (VZEROUPPER also clears bits 128-511 of
// ZMM0-15), and ZMM16-31, which VZEROUPPER and VZEROALL leave as they are,
// and the opmask registers (KXORW clears all 64 bits of one, and needs
// AVX512F alone).
void WipeVectorRegistersAvx512() {
  WipeVectorRegistersAvx();
#if defined(__x86_64__)
  __asm__ volatile(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\t"
      "vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\t"
      "vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\t"
      "vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\t"
      "vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\t"
      "vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\t"
      "vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\t"
      "vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\t"
      "vpxord %%zmm31, %%zmm31, %%zmm31" ::
          : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
            "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
#endif
  __asm__ volatile(
      "kxorw %%k0, %%k0, %%k0\n\t"
      "kxorw %%k1, %%k1, %%k1\n\t"
      "kxorw %%k2, %%k2, %%k2\n\t"
      "kxorw %%k3, %%k3, %%k3\n\t"
      "kxorw %%k4, %%k4, %%k4\n\t"
      "kxorw %%k5, %%k5, %%k5\n\t"
      "kxorw %%k6, %%k6, %%k6\n\t"
      "kxorw %%k7, %%k7, %%k7" ::
          : "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7");
  __asm__ volatile("vzeroupper" ::: "memory");
}

}  // namespace zel
