/* Extra exports of the test build of the module (ZelLibTest.dll), through
   which tests under Wine inspect its state and inject failures. The product
   DLL has none of them. */
#ifndef ZELLIB_TESTBUILD_TEST_HOOKS_H
#define ZELLIB_TESTBUILD_TEST_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the 1,025 bytes of the diagnostic text buffer to `out`. */
void __stdcall zelTestErrorText(char* out);
/* The library object's address (0: none); `engine` receives 1 when an
   engine exists. */
uintptr_t __stdcall zelTestLibraryState(int* engine);
/* 1 when an engine exists and no call holds one, and every engine's key part
   is clear: its bytes equal those of a freshly built engine. */
int __stdcall zelTestEngineKeyIsClear(void);
/* The engine set: its records, the engines they hold, and the records held
   by calls in progress (or by calls that are gone without the module
   knowing). */
void __stdcall zelTestEngineCount(int* records, int* engines, int* held);
/* The record numbered `index` from the newest (0) and its engine (null:
   none); 0 when there are not that many records. */
int __stdcall zelTestEngineRecord(int index, void** record, void** engine);
/* Failures for the calling thread's calls alone, while other threads call:
   of its next allocations `skip` succeed and `count` fail; each of its calls
   raises `code` (0: none) with `flags` right before its CBC pass; nonzero
   `generator_fails`: its random draws fail. All zero: none any more. */
void __stdcall zelTestThreadSwitches(int skip, int count, uint32_t code, uint32_t flags,
                                     int generator_fails);
/* The next random words drawn are these (at most 64), then the generator. */
void __stdcall zelTestQueueRandomWords(const uint32_t* words, int count);
/* Nonzero: the generator reports failure on every draw. */
void __stdcall zelTestSetGeneratorFails(int fails);
/* Nonzero: the generator's DLL cannot be found. */
void __stdcall zelTestSetGeneratorMissing(int missing);
/* How many allocations the module has made since it was loaded. */
long __stdcall zelTestAllocationCount(void);
/* Of the module's next allocations, `skip` succeed and `count` fail. */
void __stdcall zelTestFailAllocations(int skip, int count);
/* Starts counting freed engine blocks, and those not wiped to zero. */
void __stdcall zelTestWatchEngineFrees(void);
void __stdcall zelTestEngineFrees(int* freed, int* not_wiped);
/* At load, ZELLIB_TEST_FAIL_ATTACH=1 in the environment makes the library
   object's allocation fail. At unload the freed-engine counts are left in
   ZELLIB_TEST_ENGINE_FREES as "freed not_wiped". */

/* The stack bound of the exported calls: the bytes a call may need below its
   caller, and the bytes the system keeps at the end of the calling thread's
   stack. A call fails at once when less than their sum is left. */
void __stdcall zelTestStackNeeds(uintptr_t* call_bytes, uintptr_t* reserve_bytes);
/* Zero: calls do not burn the stack they used when they end, so that a test
   can see how deep they reach. One: they burn it as the product does. More:
   a call whose body returned burns this many bytes instead of the depth a
   good call reaches (a fault still burns the whole bound). */
void __stdcall zelTestBurnStack(int burn);
/* A call whose body returned passes over the guard's unwind area in its
   burn, which such a call never writes; nonzero: it also passes over this
   many bytes below the area, which the call did write. */
void __stdcall zelTestBurnSkipsFurtherDown(int bytes);
/* Nonzero code: each call raises it, with these flags, right before its CBC
   pass (after the key schedule was made). */
void __stdcall zelTestRaiseInCall(uint32_t code, uint32_t flags);

/* Nonzero: every allocation of an emulated-TLS block (a thread's first C++
   exception needs one) fails. */
void __stdcall zelTestFailThreadLocals(int fails);
/* Takes the lock of the module's emulated-TLS list and never returns: the
   calling thread is then as one killed while it held the lock. */
void __stdcall zelTestHoldThreadLocalsLock(void);

/* The ANSI code page the module recorded at load. */
unsigned int __stdcall zelTestCodePage(void);

/* The engine's tier from the next call on, a zel::CipherPath value
   (cipher/cipher_path.h): 0 the table path, 1 aes-ni, 2 vaes-ymm,
   3 vaes-zmm. Returns 1, or 0 (and changes nothing) when the processor or
   the system cannot run that tier. */
int __stdcall zelTestSelectCipherPath(int path);

/* The name of the tier the module takes ("vaes-zmm", "aes-ni", ... as
   ZELLIB_MAX_TIER names them; "table" when a test selected it): chosen
   from CPUID and the cap at the first use, as the product's choice is.
   For the self-test's report and the cap's tests. */
const char* __stdcall zelTestCipherPathName(void);

#ifdef __cplusplus
}
#endif

#endif /* ZELLIB_TESTBUILD_TEST_HOOKS_H */
