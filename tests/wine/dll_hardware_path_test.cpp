// The hardware path through the DLL: which path the product DLL takes on
// this processor, seen from outside, and calls made with a stack that is
// not 16-byte aligned, as threads started by the system may make them.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/vectors/cbc_cases.h"
#include "tests/wine/page_thief.h"
#include "tests/wine/recorded_call.h"
#include "tests/wine/reference_rijndael.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {
namespace {

// What a handler of the host saw of a fault inside a module, before the
// module's own guard took it.
struct SeenFault {
  std::uintptr_t image_begin = 0, image_end = 0;
  bool seen = false;
  bool vector_load = false;  // the faulting instruction moves memory into an XMM register
  bool aes_nearby = false;   // AES round instructions within 4 KiB of it
};
SeenFault g_fault;

// Legacy-SSE loads: prefixes 66/F2/F3, in 64-bit code a REX prefix (40-4F,
// for xmm8-xmm15 and r8-r15), then 0F 10 (movups), 0F 28 (movaps), 0F 6F
// (movdqa, movdqu) or 0F 7E (movq).
bool IsVectorLoad(const std::uint8_t* p) {
  int i = 0;
  while (i < 3 && (p[i] == 0x66 || p[i] == 0xF2 || p[i] == 0xF3)) ++i;
  if (sizeof(void*) == 8 && (p[i] & 0xF0) == 0x40) ++i;
  if (p[i] != 0x0F) return false;
  const std::uint8_t op = p[i + 1];
  return op == 0x10 || op == 0x28 || op == 0x6F || op == 0x7E;
}

// AESENC, AESENCLAST, AESDEC, AESDECLAST: 66 0F 38 DC..DF.
bool HasAesInstructions(const std::uint8_t* begin, const std::uint8_t* end) {
  for (const std::uint8_t* p = begin; p + 4 <= end; ++p)
    if (p[0] == 0x66 && p[1] == 0x0F && p[2] == 0x38 && p[3] >= 0xDC && p[3] <= 0xDF) return true;
  return false;
}

LONG CALLBACK SeeFault(EXCEPTION_POINTERS* info) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
      at < g_fault.image_begin || at >= g_fault.image_end)
    return EXCEPTION_CONTINUE_SEARCH;
  const auto* code = reinterpret_cast<const std::uint8_t*>(at);
  const std::uintptr_t from = at - 4096 < g_fault.image_begin ? g_fault.image_begin : at - 4096;
  const std::uintptr_t to = at + 4096 > g_fault.image_end ? g_fault.image_end : at + 4096;
  g_fault.seen = true;
  g_fault.vector_load = IsVectorLoad(code);
  g_fault.aes_nearby = HasAesInstructions(reinterpret_cast<const std::uint8_t*>(from),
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
  for (std::size_t pages = 1024; pages <= 16384 && !g_fault.seen; pages *= 4) {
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

// The product DLL has no inspection hooks. What it does with the caller's
// buffer is seen when that buffer faults: the faulting instruction is the
// one that reads it. On the hardware path that is a vector load, in code
// with AES round instructions; the table path, the control, reads it in code
// without them, in 32-bit code with word loads (64-bit code has SSE2 in
// every processor, and the compiler moves the table path's blocks with it).
TEST(DllHardwarePath, TheProductDllReadsTheBufferWithVectorLoadsInAesCode) {
  Module product("ZelLib.dll");
  ASSERT_TRUE(product.loaded());
  TestModuleOnPath table(EnginePath::kTable);
  ASSERT_TRUE(table.selected());
  for (bool decrypting : {false, true}) {
    for (int nb : {4, 8}) {
      SCOPED_TRACE(std::string(decrypting ? "decrypt" : "encrypt") + " Nb " + std::to_string(nb));
      const SeenFault hardware = FaultOnTheBuffer(product, decrypting, nb);
      ASSERT_TRUE(hardware.seen) << "the buffer never faulted";
      EXPECT_TRUE(hardware.vector_load);
      EXPECT_TRUE(hardware.aes_nearby);
      const SeenFault control = FaultOnTheBuffer(table, decrypting, nb);
      ASSERT_TRUE(control.seen) << "the buffer never faulted";
      EXPECT_FALSE(control.aes_nearby);
      if (sizeof(void*) == 4) {
        EXPECT_FALSE(control.vector_load);
      }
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
