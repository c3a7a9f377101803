/* Built by a second compiler (clang with lld): loads the DLL at run time and
   resolves the calls by ordinal only. */
#include <stdio.h>
#include <windows.h>

#include "roundtrip_check.h"

static unsigned long __stdcall LastError(void) {
  return GetLastError();
}

static FARPROC ByOrdinal(HMODULE dll, WORD ordinal) {
  return GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
}

int main(void) {
  HMODULE dll = LoadLibraryA("ZelLib.dll");
  int failures;
  if (dll == NULL) {
    printf("cannot load ZelLib.dll\n");
    return 1;
  }
  failures = ZelRoundTripCheck((ZelEncryptFn)(void (*)(void))ByOrdinal(dll, 2),
                               (ZelEncryptKeysFn)(void (*)(void))ByOrdinal(dll, 3),
                               (ZelDecryptFn)(void (*)(void))ByOrdinal(dll, 1), LastError);
  printf("ordinal host (clang): %d failed checks\n", failures);
  FreeLibrary(dll);
  return failures == 0 ? 0 : 1;
}
