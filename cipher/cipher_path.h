// Which of the engine's two implementations runs: the portable table code
// (key_schedule.cpp, cbc.cpp) or the hardware path (key_schedule_aesni.cpp,
// cbc_aesni.cpp), which takes SubBytes, ShiftRows, MixColumns and their
// inverses from the processor's AES instructions. Both compute the same
// schedules into the same CAES fields and the same output.
//
// The choice is made once per process, at first use, from CPUID: the
// hardware path where the processor has AES-NI, SSSE3 and SSE4.1. Tests and
// benchmarks may select a path; the product selects none.
#ifndef ZELLIB_CIPHER_CIPHER_PATH_H
#define ZELLIB_CIPHER_CIPHER_PATH_H

namespace zel {

enum class CipherPath { kTable = 0, kAesni = 1 };

// The processor has the instructions the hardware path uses.
bool ProcessorHasAesni();
// The processor has SSE2: the vector registers exist and can be zeroed.
bool ProcessorHasSse2();

// The path the engine takes for its next MakeKey and buffer operation.
CipherPath ActiveCipherPath();

// For tests and benchmarks: makes `path` the active one and returns true;
// returns false, and changes nothing, for the hardware path on a processor
// without it. Not to be called while a buffer operation runs.
bool SelectCipherPath(CipherPath path);

}  // namespace zel

#endif  // ZELLIB_CIPHER_CIPHER_PATH_H
