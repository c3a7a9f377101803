// Which of the engine's implementations runs: the portable table code
// (key_schedule.cpp, cbc.cpp) or the hardware path, which takes SubBytes,
// ShiftRows, MixColumns and their inverses from the processor's AES
// instructions, in one of three register widths (tiers):
//
// - kAesni: AES-NI on XMM registers (key_schedule_aesni.cpp, cbc_aesni.cpp),
//   on processors with AES-NI, SSSE3 and SSE4.1;
// - kVaesYmm: VAES on YMM registers, two AES blocks or one wide block per
//   register, with AVX2 and VAES (cbc_vaes_ymm.cpp; VEX encoding only, as
//   processors with VAES but without AVX-512 have);
// - kVaesZmm: VAES on ZMM registers, four AES blocks or two wide blocks per
//   register, with AVX512F, AVX512BW, AVX512VL and VAES (cbc_vaes_zmm.cpp),
//   and for the wide blocks AVX512VBMI too (cbc_vaes_zmm_vbmi.cpp; without
//   it the wide blocks take the ymm tier's forms).
//
// Every tier computes the same schedules into the same CAES fields (the
// VAES tiers use the AES-NI schedule) and the same output; the VAES tiers
// only take the buffers their wide registers fill, the rest goes through
// the XMM form.
//
// The choice is made once per process, at first use, from CPUID and from
// XCR0 (XGETBV), which says whether the operating system saves the YMM and
// ZMM registers' state: CPUID alone does not say that the registers are
// usable. Tests and benchmarks may select a tier; the product selects none.
#ifndef ZELLIB_CIPHER_CIPHER_PATH_H
#define ZELLIB_CIPHER_CIPHER_PATH_H

namespace zel {

enum class CipherPath { kTable = 0, kAesni = 1, kVaesYmm = 2, kVaesZmm = 3 };

// The vector-register state the operating system saves for this process
// (XCR0): what the register wipe may and must clear.
enum class VectorState {
  kNone,    // no SSE2: no vector register to wipe
  kSse,     // XMM registers only
  kAvx,     // YMM (XCR0 bits 1 and 2)
  kAvx512,  // ZMM, ZMM16-31 and the opmask registers (XCR0 bits 5 to 7 too)
};

// The processor has the instructions the XMM tier uses.
bool ProcessorHasAesni();
// The processor has SSE2: the vector registers exist and can be zeroed.
bool ProcessorHasSse2();
// The processor and the operating system can run `path`.
bool ProcessorHasPath(CipherPath path);
// The zmm tier's wide-block forms may run (AVX512VBMI).
bool ProcessorHasVbmi();
VectorState SavedVectorState();

// The path the engine takes for its next MakeKey: the selected one, else
// the widest tier the processor has.
CipherPath ActiveCipherPath();

// For tests and benchmarks: makes `path` the active one and returns true;
// returns false, and changes nothing, for a tier this processor cannot run.
// Not to be called while a buffer operation runs.
bool SelectCipherPath(CipherPath path);

// The tier's name as the tests and benchmarks print it.
const char* CipherPathName(CipherPath path);

}  // namespace zel

#endif  // ZELLIB_CIPHER_CIPHER_PATH_H
