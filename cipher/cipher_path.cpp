// see cipher_path.h

#include "cipher/cipher_path.h"

#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "cipher/aesni.h"
#include "cipher/bitsliced.h"
#include "cipher/cipher_tier.h"
#include "cipher/vaes.h"
#include "cipher/vector_wipe.h"
#include "cipher/vperm.h"

namespace zel {
namespace {

// The product's tiers, one row each (two for vaes-zmm: with and without
// AVX512VBMI; two for ssse3: with and without SSE4.1). A new tier adds its
// row here and its place in kProductOrder (cipher_path.h).
constexpr CipherTier kVaesZmmVbmiTier =
    MakeTier<aesni::MakeSchedules, vaes_zmm_vbmi::EncryptCbc, vaes_zmm_vbmi::DecryptCbc>(
        CipherPath::kVaesZmm, WipeAvx512Registers);
constexpr CipherTier kVaesZmmTier =
    MakeTier<aesni::MakeSchedules, aesni::EncryptCbc, vaes_zmm::DecryptCbc>(CipherPath::kVaesZmm,
                                                                            WipeAvx512Registers);
constexpr CipherTier kVaesYmmTier =
    MakeTier<aesni::MakeSchedules, aesni::EncryptCbc, vaes_ymm::DecryptCbc>(CipherPath::kVaesYmm,
                                                                            WipeAvxRegisters);
constexpr CipherTier kAesniTier =
    MakeTier<aesni::MakeSchedules, aesni::EncryptCbc, aesni::DecryptCbc>(CipherPath::kAesni,
                                                                         WipeXmmRegisters);
constexpr CipherTier kVpermTier =
    MakeTier<vperm::MakeSchedules, vperm::EncryptCbcSse41, vperm::DecryptCbcSse41>(
        CipherPath::kVperm, WipeXmmRegisters);
constexpr CipherTier kVpermWithoutSse41Tier =
    MakeTier<vperm::MakeSchedules, vperm::EncryptCbc, vperm::DecryptCbc>(CipherPath::kVperm,
                                                                         WipeXmmRegisters);
// Plain integer code; the compiler may still move words through XMM
// registers on x86-64 (SSE2 is its baseline).
constexpr CipherTier kBitslicedTier =
    MakeTier<bitsliced::MakeSchedules, bitsliced::EncryptCbc, bitsliced::DecryptCbc>(
        CipherPath::kBitsliced, WipeXmmRegisters);

constexpr int kProductTiers = int(sizeof kProductOrder / sizeof kProductOrder[0]);

enum FeatureBit : unsigned {
  kDetected = 1u << 0,
  kSse2 = 1u << 1,
  kAesni = 1u << 2,
  kYmmTier = 1u << 3,
  kZmmTier = 1u << 4,
  kVbmi = 1u << 5,
  kAvxState = 1u << 6,
  kZmmState = 1u << 7,
};

// XCR0 through XGETBV, only where CPUID says the system enabled it
// (OSXSAVE); the asm names the instruction, so no compiler flag is needed.
unsigned long long ReadXcr0() {
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

// CPUID leaf 1: EDX bit 26 SSE2; ECX bit 9 SSSE3, 19 SSE4.1, 25 AES,
// 27 OSXSAVE, 28 AVX. Leaf 7: EBX bit 5 AVX2, 16 AVX512F, 30 AVX512BW,
// 31 AVX512VL; ECX bit 1 AVX512VBMI, 9 VAES. XCR0 bits 1-2 (SSE, AVX) for
// YMM; 5-7 (opmask, ZMM_Hi256, Hi16_ZMM) as well for ZMM.
unsigned Detect() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kDetected;
  unsigned bits = kDetected;
  if ((d & bit_SSE2) == 0) return bits;
  bits |= kSse2;
  if ((c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0 && (c & bit_AES) != 0) bits |= kAesni;
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return bits;
  const unsigned long long xcr0 = ReadXcr0();
  if ((xcr0 & 0x6) != 0x6) return bits;
  bits |= kAvxState;
  const bool zmm_state = (xcr0 & 0xE6) == 0xE6;
  if (zmm_state) bits |= kZmmState;
  unsigned b7 = 0, c7 = 0;
  if (__get_cpuid_max(0, nullptr) >= 7) __cpuid_count(7, 0, a, b7, c7, d);
  const bool vaes = (bits & kAesni) != 0 && (b7 & bit_AVX2) != 0 && (c7 & bit_VAES) != 0;
  if (!vaes) return bits;
  bits |= kYmmTier;
  if (zmm_state && (b7 & bit_AVX512F) != 0 && (b7 & bit_AVX512BW) != 0 &&
      (b7 & bit_AVX512VL) != 0) {
    bits |= kZmmTier;
    if ((c7 & bit_AVX512VBMI) != 0) bits |= kVbmi;
  }
  return bits;
}

// Detection and the choice are idempotent, so threads that race at the
// first use all store the same value; a guarded local static would cost
// the C++ run-time's guard objects (and their handles) per load.
std::atomic<unsigned> g_features{0};

unsigned Detected() {
  unsigned bits = g_features.load(std::memory_order_relaxed);
  if (bits == 0) {
    bits = Detect();
    g_features.store(bits, std::memory_order_relaxed);
  }
  return bits;
}

// The cap's place in kProductOrder (0: no cap), the product's choice once
// made, and the row a test selected.
std::atomic<int> g_cap{0};
std::atomic<const CipherTier*> g_chosen{nullptr};
std::atomic<const CipherTier*> g_selected{nullptr};
std::atomic<CipherPath> g_selected_path{CipherPath::kTable};

const CipherTier& Choose() {
  for (int i = g_cap.load(std::memory_order_relaxed); i < kProductTiers; ++i)
    if (const CipherTier* tier = TierFor(kProductOrder[i])) return *tier;
  return kBitslicedTier;  // not reached: the last tier runs everywhere
}

}  // namespace

VectorState SavedVectorState() {
  const unsigned bits = Detected();
  if ((bits & kZmmState) != 0) return VectorState::kAvx512;
  if ((bits & kAvxState) != 0) return VectorState::kAvx;
  return (bits & kSse2) != 0 ? VectorState::kSse : VectorState::kNone;
}

const CipherTier* TierFor(CipherPath path) {
  const unsigned bits = Detected();
  switch (path) {
    case CipherPath::kVaesZmm:
      if ((bits & kZmmTier) == 0) return nullptr;
      return (bits & kVbmi) != 0 ? &kVaesZmmVbmiTier : &kVaesZmmTier;
    case CipherPath::kVaesZmmWithoutVbmi:
      return (bits & kZmmTier) != 0 ? &kVaesZmmTier : nullptr;
    case CipherPath::kVaesYmm:
      return (bits & kYmmTier) != 0 ? &kVaesYmmTier : nullptr;
    case CipherPath::kAesni:
      return (bits & kAesni) != 0 ? &kAesniTier : nullptr;
    case CipherPath::kVperm:
      if (!vperm::ProcessorHasSsse3()) return nullptr;
      return vperm::ProcessorHasSse41() ? &kVpermTier : &kVpermWithoutSse41Tier;
    case CipherPath::kVpermWithoutSse41:
      return vperm::ProcessorHasSsse3() ? &kVpermWithoutSse41Tier : nullptr;
    case CipherPath::kBitsliced:
      return bitsliced::ProcessorCanRun() ? &kBitslicedTier : nullptr;
    case CipherPath::kTable:
      break;
  }
  return nullptr;
}

bool ProcessorHasPath(CipherPath path) {
  return path == CipherPath::kTable || TierFor(path) != nullptr;
}

const CipherTier& ActiveCipherTier() {
  if (const CipherTier* selected = g_selected.load(std::memory_order_relaxed)) return *selected;
  const CipherTier* chosen = g_chosen.load(std::memory_order_relaxed);
  if (chosen == nullptr) {
    chosen = &Choose();
    g_chosen.store(chosen, std::memory_order_relaxed);
  }
  return *chosen;
}

CipherPath ActiveCipherPath() {
  if (g_selected.load(std::memory_order_relaxed) != nullptr)
    return g_selected_path.load(std::memory_order_relaxed);
  return ActiveCipherTier().path;
}

void CapCipherTier(const char* name) {
  int cap = 0;
  for (int i = 0; i < kProductTiers && name != nullptr; ++i)
    if (std::strcmp(name, CipherPathName(kProductOrder[i])) == 0) cap = i;
  g_cap.store(cap, std::memory_order_relaxed);
  g_chosen.store(nullptr, std::memory_order_relaxed);
}

const char* CipherPathName(CipherPath path) {
  switch (path) {
    case CipherPath::kVaesZmm:
      return "vaes-zmm";
    case CipherPath::kVaesYmm:
      return "vaes-ymm";
    case CipherPath::kAesni:
      return "aes-ni";
    case CipherPath::kVperm:
      return "ssse3";
    case CipherPath::kBitsliced:
      return "bitsliced";
    case CipherPath::kVaesZmmWithoutVbmi:
      return "vaes-zmm-without-vbmi";
    case CipherPath::kVpermWithoutSse41:
      return "ssse3-without-sse41";
    case CipherPath::kTable:
      break;
  }
  return "table";
}

void SelectCipherTier(const CipherTier* tier, CipherPath path) {
  g_selected_path.store(path, std::memory_order_relaxed);
  g_selected.store(tier, std::memory_order_relaxed);
}

}  // namespace zel
