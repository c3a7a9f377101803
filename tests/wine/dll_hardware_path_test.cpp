// The tiers through the DLL: which tier the product DLL takes on this
// processor, with and without ZELLIB_MAX_TIER in the environment, seen from
// outside, and calls made with a stack that is not 16-byte aligned, as
// threads started by the system may make them.

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/vectors/cbc_cases.h"
#include "tests/wine/page_thief.h"
#include "tests/wine/recorded_call.h"
#include "tests/wine/reference_rijndael.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

// How an instruction is encoded, and for VEX and EVEX the register width.
enum class Encoding { kOther, kLegacySse, kVex128, kVex256, kEvex128, kEvex256, kEvex512 };

const char* EncodingName(Encoding e) {
  switch (e) {
    case Encoding::kLegacySse:
      return "legacy SSE (xmm)";
    case Encoding::kVex128:
      return "VEX xmm";
    case Encoding::kVex256:
      return "VEX ymm";
    case Encoding::kEvex128:
      return "EVEX xmm";
    case Encoding::kEvex256:
      return "EVEX ymm";
    case Encoding::kEvex512:
      return "EVEX zmm";
    case Encoding::kOther:
      break;
  }
  return "general-purpose (not a vector)";
}

int RegisterBits(Encoding e) {
  switch (e) {
    case Encoding::kLegacySse:
    case Encoding::kVex128:
    case Encoding::kEvex128:
      return 128;
    case Encoding::kVex256:
    case Encoding::kEvex256:
      return 256;
    case Encoding::kEvex512:
      return 512;
    case Encoding::kOther:
      break;
  }
  return 0;
}

// What a handler of the host saw of a fault inside a module, before the
// module's own guard took it.
struct SeenFault {
  std::uintptr_t image_begin = 0, image_end = 0;
  bool seen = false;
  bool vector_load = false;  // the faulting instruction moves memory into a vector register
  Encoding encoding = Encoding::kOther;  // of the faulting instruction
  bool aes_nearby = false;               // AES round instructions in the 1 KiB after it
  bool pshufb_nearby = false;            // byte shuffles (PSHUFB) in the 1 KiB after it
};
SeenFault g_fault;

// Legacy-SSE loads: prefixes 66/F2/F3, in 64-bit code a REX prefix (40-4F,
// for xmm8-xmm15 and r8-r15), then 0F 10 (movups), 0F 28 (movaps), 0F 6F
// (movdqa, movdqu) or 0F 7E (movq). VEX (C5, C4) and EVEX (62) encoded
// instructions in map 0F: the same loads, and the XORs (EF) and the AES
// rounds that take a memory operand; their L bits give the width.
Encoding EncodingOf(const std::uint8_t* p) {
  if (p[0] == 0xC5) return (p[1] & 0x04) != 0 ? Encoding::kVex256 : Encoding::kVex128;
  if (p[0] == 0xC4) return (p[2] & 0x04) != 0 ? Encoding::kVex256 : Encoding::kVex128;
  if (p[0] == 0x62) {
    const int ll = (p[3] >> 5) & 3;
    return ll == 2 ? Encoding::kEvex512 : ll == 1 ? Encoding::kEvex256 : Encoding::kEvex128;
  }
  int i = 0;
  while (i < 3 && (p[i] == 0x66 || p[i] == 0xF2 || p[i] == 0xF3)) ++i;
  if (sizeof(void*) == 8 && (p[i] & 0xF0) == 0x40) ++i;
  if (p[i] != 0x0F) return Encoding::kOther;
  const std::uint8_t op = p[i + 1];
  return op == 0x10 || op == 0x28 || op == 0x6F || op == 0x7E ? Encoding::kLegacySse
                                                              : Encoding::kOther;
}

// AESENC, AESENCLAST, AESDEC, AESDECLAST: 66 0F 38 DC..DF (in 64-bit code
// with a REX prefix, 40-4F, after the 66 for xmm8-xmm15), or their VEX (C4,
// map 0F38, prefix 66) and EVEX (62, map 0F38, prefix 66) forms.
bool HasAesInstructions(const std::uint8_t* begin, const std::uint8_t* end) {
  for (const std::uint8_t* p = begin; p + 6 <= end; ++p) {
    const std::uint8_t* q = p[0] == 0x66 && sizeof(void*) == 8 && (p[1] & 0xF0) == 0x40 ? p + 1 : p;
    if (p[0] == 0x66 && q[1] == 0x0F && q[2] == 0x38 && q[3] >= 0xDC && q[3] <= 0xDF) return true;
    if (p[0] == 0xC4 && (p[1] & 0x1F) == 2 && (p[2] & 3) == 1 && p[3] >= 0xDC && p[3] <= 0xDF)
      return true;
    if (p[0] == 0x62 && (p[1] & 7) == 2 && (p[2] & 3) == 1 && p[4] >= 0xDC && p[4] <= 0xDF)
      return true;
  }
  return false;
}

// PSHUFB: 66 0F 38 00 (with a REX prefix after the 66 in 64-bit code), or
// its VEX (C4, map 0F38, prefix 66) and EVEX forms.
bool HasByteShuffles(const std::uint8_t* begin, const std::uint8_t* end) {
  for (const std::uint8_t* p = begin; p + 6 <= end; ++p) {
    const std::uint8_t* q = p[0] == 0x66 && sizeof(void*) == 8 && (p[1] & 0xF0) == 0x40 ? p + 1 : p;
    if (p[0] == 0x66 && q[1] == 0x0F && q[2] == 0x38 && q[3] == 0x00) return true;
    if (p[0] == 0xC4 && (p[1] & 0x1F) == 2 && (p[2] & 3) == 1 && p[3] == 0x00) return true;
    if (p[0] == 0x62 && (p[1] & 7) == 2 && (p[2] & 3) == 1 && p[4] == 0x00) return true;
  }
  return false;
}

LONG CALLBACK SeeFault(EXCEPTION_POINTERS* info) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
      at < g_fault.image_begin || at >= g_fault.image_end)
    return EXCEPTION_CONTINUE_SEARCH;
  const auto* code = reinterpret_cast<const std::uint8_t*>(at);
  // The rounds follow the load of the buffer: the code after it shows which
  // tier runs. A wider window would reach the next tier's code, which the
  // link may place next to it.
  const std::uintptr_t from = at;
  const std::uintptr_t to = at + 1024 > g_fault.image_end ? g_fault.image_end : at + 1024;
  g_fault.seen = true;
  g_fault.encoding = EncodingOf(code);
  g_fault.vector_load = g_fault.encoding != Encoding::kOther;
  g_fault.aes_nearby = HasAesInstructions(reinterpret_cast<const std::uint8_t*>(from),
                                          reinterpret_cast<const std::uint8_t*>(to));
  g_fault.pshufb_nearby = HasByteShuffles(reinterpret_cast<const std::uint8_t*>(from),
                                          reinterpret_cast<const std::uint8_t*>(to));
  return EXCEPTION_CONTINUE_SEARCH;  // the module's guard handles it
}

// Makes a call of `dll` fault on its buffer mid-way and returns what the
// host's handler, registered in front of the module's, saw of the fault.
SeenFault FaultOnTheBuffer(const Module& dll, bool decrypting, int nb) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(dll.handle());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      reinterpret_cast<const std::uint8_t*>(dll.handle()) + dos->e_lfanew);
  g_fault = SeenFault{};
  g_fault.image_begin = reinterpret_cast<std::uintptr_t>(dll.handle());
  g_fault.image_end = g_fault.image_begin + nt->OptionalHeader.SizeOfImage;
  PVOID handler = AddVectoredExceptionHandler(1, SeeFault);
  Bytes key(33, 0), iv(32, 0);
  std::memcpy(key.data(), "a key of thirty-two characters..", 32);
  for (std::size_t pages = 1024; pages <= 65536 && !g_fault.seen; pages *= 4) {
    Pages buffer(pages * 4096, PAGE_READWRITE);
    const unsigned length = unsigned(pages * 4096 / (4 * nb) * (4 * nb));
    std::memset(buffer.data(), 0x3C, length);
    Outcome outcome;
    {
      PageThief thief(buffer.data(), buffer.data() + (pages - 1) * 4096);
      outcome = Call(decrypting ? dll.decrypt : dll.encrypt, buffer.data(), nb, 8, iv.data(),
                     key.data(), length);
    }
    EXPECT_EQ(outcome == Failure(ERR_FATAL), g_fault.seen) << outcome;
  }
  RemoveVectoredExceptionHandler(handler);
  return g_fault;
}

// What this processor and system offer, found as the module finds it
// (CPUID and XCR0), written out again here.
struct Processor {
  bool ssse3 = false, aesni = false, ymm = false, zmm = false, vbmi = false;
};

Processor ThisProcessor() {
  Processor p;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __get_cpuid(1, &a, &b, &c, &d);
  p.ssse3 = (c & bit_SSSE3) != 0;
  p.aesni = (c & bit_AES) != 0 && p.ssse3 && (c & bit_SSE4_1) != 0;
  if (!p.aesni || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return p;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 0x6) != 0x6 || __get_cpuid_max(0, nullptr) < 7) return p;
  __cpuid_count(7, 0, a, b, c, d);
  p.ymm = (b & bit_AVX2) != 0 && (c & bit_VAES) != 0;
  p.zmm = p.ymm && (lo & 0xE6) == 0xE6 && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
          (b & bit_AVX512VL) != 0;
  p.vbmi = p.zmm && (c & bit_AVX512VBMI) != 0;
  return p;
}

// The tier the product must take here: the first of its order, from
// ZELLIB_MAX_TIER's tier down (from the top when it names none), that this
// processor has.
std::string ExpectedTier() {
  const Processor p = ThisProcessor();
  const struct {
    const char* name;
    bool here;
  } order[] = {{"vaes-zmm", p.zmm},
               {"vaes-ymm", p.ymm},
               {"aes-ni", p.aesni},
               {"ssse3", p.ssse3},
               {"bitsliced", true}};
  const char* cap = std::getenv("ZELLIB_MAX_TIER");
  bool capped = false;
  for (const auto& t : order)
    if (cap != nullptr && std::strcmp(cap, t.name) == 0) capped = true;
  bool reached = !capped;
  for (const auto& t : order) {
    reached = reached || std::strcmp(cap, t.name) == 0;
    if (reached && t.here) return t.name;
  }
  return "table";
}

// The register width with which `tier` decrypts a buffer of 4 MiB and more
// (one that fills every tier's registers): 512 for the zmm tier (for wide
// blocks only with AVX512VBMI, else the ymm tier's forms, as its row
// without VBMI always), 256 for the ymm tier, 128 for the XMM form; 0 for
// the bitsliced tier, whose integer code may read the buffer with either
// word or (in 64-bit code, where every processor has SSE2) XMM loads.
int DecryptionBits(const std::string& tier, int nb) {
  const bool zmm = tier == "vaes-zmm" || tier == "vaes-zmm-without-vbmi";
  if (zmm && nb == 4) return 512;
  if (tier == "vaes-zmm" && ThisProcessor().vbmi) return 512;
  if (zmm || tier == "vaes-ymm") return 256;
  return tier == "bitsliced" ? 0 : 128;
}

bool IsAesTier(const std::string& tier) {
  return tier.compare(0, 4, "vaes") == 0 || tier == "aes-ni";
}

bool IsVpermTier(const std::string& tier) {
  return tier.compare(0, 5, "ssse3") == 0;
}

// What the code that reads the buffer shows of `tier`: AES round
// instructions on the AES tiers, byte shuffles and no AES instruction on
// the ssse3 tier, neither on the bitsliced tier (or the table path); a
// vector load, unless the tier's width is free (0).
void ExpectTiersCode(const std::string& tier, const SeenFault& fault, int bits) {
  EXPECT_EQ(fault.aes_nearby, IsAesTier(tier)) << tier;
  if (!IsAesTier(tier)) {
    EXPECT_EQ(fault.pshufb_nearby, IsVpermTier(tier)) << tier;
  }
  if (bits != 0) {
    EXPECT_EQ(RegisterBits(fault.encoding), bits) << tier << ": " << EncodingName(fault.encoding);
  }
}

// The product DLL has no inspection hooks. What it does with the caller's
// buffer is seen when that buffer faults: the faulting instruction is the
// one that reads it. On the AES tiers that is a vector load (or a vector
// instruction that reads memory), in code with AES round instructions; the
// table path, the control, reads it in code without them, in 32-bit code
// with word loads (64-bit code has SSE2 in every processor, and the compiler
// moves the table path's blocks with it).
TEST(DllHardwarePath, TheProductDllReadsTheBufferInItsTiersCode) {
  Module product("ZelLib.dll");
  ASSERT_TRUE(product.loaded());
  TestModuleOnPath table(EnginePath::kTable);
  ASSERT_TRUE(table.selected());
  const std::string tier = ExpectedTier();
  std::printf("ZelLib.dll here: the %s tier\n", tier.c_str());
  for (bool decrypting : {false, true}) {
    for (int nb : {4, 8}) {
      SCOPED_TRACE(std::string(decrypting ? "decrypt" : "encrypt") + " Nb " + std::to_string(nb));
      const SeenFault fault = FaultOnTheBuffer(product, decrypting, nb);
      ASSERT_TRUE(fault.seen) << "the buffer never faulted";
      ExpectTiersCode(tier, fault, 0);
      if (IsAesTier(tier)) {
        EXPECT_TRUE(fault.vector_load);
      }
      const SeenFault control = FaultOnTheBuffer(table, decrypting, nb);
      ASSERT_TRUE(control.seen) << "the buffer never faulted";
      ExpectTiersCode("table", control, 0);
      if (sizeof(void*) == 4) {
        EXPECT_FALSE(control.vector_load);
      }
    }
  }
}

// Which tier the product DLL chose here: the width of the registers its
// decryption reads the buffer into, seen at the fault, must be that of the
// tier the processor, the system and the cap allow.
TEST(DllHardwarePath, TheProductDllDecryptsOnTheTierThisMachineAndTheCapAllow) {
  Module product("ZelLib.dll");
  ASSERT_TRUE(product.loaded());
  const std::string tier = ExpectedTier();
  for (int nb : {4, 6, 8}) {
    const SeenFault fault = FaultOnTheBuffer(product, true, nb);
    ASSERT_TRUE(fault.seen) << "Nb " << nb << ": the buffer never faulted";
    std::printf("ZelLib.dll decrypting Nb %d: the buffer is read by a %s instruction\n", nb,
                EncodingName(fault.encoding));
    SCOPED_TRACE("Nb " + std::to_string(nb));
    ExpectTiersCode(tier, fault, DecryptionBits(tier, nb));
  }
}

// The test build makes the product's choice when no test selects a tier: it
// names the tier the processor, the system and the cap allow.
TEST(DllHardwarePath, TheTestBuildNamesTheTierThisMachineAndTheCapAllow) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  const auto name = dll.Resolve<decltype(&zelTestCipherPathName)>("zelTestCipherPathName");
  ASSERT_NE(name, nullptr);
  Bytes data(16), iv(16);
  ASSERT_EQ(Call(dll.encrypt, data.data(), 4, 4, iv.data(), "sixteen byte key", 16), kSuccess);
  const char* cap = std::getenv("ZELLIB_MAX_TIER");
  EXPECT_EQ(std::string(name()), ExpectedTier()) << "ZELLIB_MAX_TIER=" << (cap ? cap : "(unset)");
}

// The tiers the test build can select run there too: each reads the buffer
// with its own width (this shows the selection reaches the module).
TEST(DllHardwarePath, EachSelectedTierReadsTheBufferAtItsOwnWidth) {
  for (EnginePath path : AllPaths()) {
    if (path == EnginePath::kTable) continue;
    TestModuleOnPath dll(path);
    if (!dll.selected() && ProcessorMayLack(path)) continue;  // not on this processor or system
    ASSERT_TRUE(dll.selected()) << PathName(path);
    for (int nb : {4, 8}) {
      const SeenFault fault = FaultOnTheBuffer(dll, true, nb);
      ASSERT_TRUE(fault.seen) << PathName(path) << ": the buffer never faulted";
      EXPECT_EQ(RegisterBits(fault.encoding), DecryptionBits(TierName(path), nb))
          << PathName(path) << " Nb " << nb << ": " << EncodingName(fault.encoding);
    }
  }
}

// Calls with the stack pointer 0, 4, 8 and 12 bytes off a 16-byte boundary
// (32-bit code; x86-64 code is always aligned), each from a new thread, give
// the published results on both paths: the hardware path's spilt XMM values
// need an aligned stack, which it makes for itself.
TEST(DllHardwarePath, CallsFromAMisalignedStackGiveThePublishedResults) {
  Module product("ZelLib.dll");
  ASSERT_TRUE(product.loaded());
  TestModuleOnPath table(EnginePath::kTable);
  ASSERT_TRUE(table.selected());
  for (const Module* dll :
       {static_cast<const Module*>(&product), static_cast<const Module*>(&table)}) {
    for (std::uint32_t misalign : StackMisalignments()) {
      for (const CbcCase& c : AllCbcCases()) {
        const std::string what = (dll == &product ? "ZelLib.dll " : "table path ") + c.name +
                                 " misaligned by " + std::to_string(misalign);
        std::thread([&] {
          static CallRecord record;
          Bytes key = c.key, data = c.ciphertext, iv = c.iv;
          key.push_back(0);
          RecordCall(Describe(dll->decrypt, data.data(), c.nb, c.nk, iv.data(), key.data(),
                              unsigned(data.size()), misalign),
                     &record);
          EXPECT_EQ(record.result, 1) << what << ": 0x" << std::hex << record.last_error;
          EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << what;

          // Encryption draws its own vector: the reference, given that
          // vector, must agree.
          RecordCall(Describe(dll->encrypt, data.data(), c.nb, c.nk, iv.data(), key.data(),
                              unsigned(data.size()), misalign),
                     &record);
          EXPECT_EQ(record.result, 1) << what << ": 0x" << std::hex << record.last_error;
          Bytes expected = c.plaintext;
          ReferenceRijndael(c.nb, c.nk, c.key.data())
              .EncryptCbc(iv.data(), expected.data(), expected.size(),
                          [](std::size_t, const State&) {});
          EXPECT_EQ(ToHex(data), ToHex(expected)) << what;
        }).join();
      }
    }
  }
}

}  // namespace
}  // namespace zel_test
