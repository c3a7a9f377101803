/* Built for the Microsoft ABI (clang --target=i686-pc-windows-msvc or
   --target=x86_64-pc-windows-msvc) and
   linked by an MSVC-compatible linker against the installed ZelLib.lib, with
   no C run-time: the exit code is the number of failed checks. */
#include "roundtrip_check.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) unsigned long __stdcall GetLastError(void);

void __stdcall start(void) {
  ExitProcess((unsigned)ZelRoundTripCheck((ZelEncryptFn)encrypt, (ZelEncryptKeysFn)encryptKeys,
                                          (ZelDecryptFn)decrypt, GetLastError));
}
