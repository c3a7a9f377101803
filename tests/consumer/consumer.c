/* Linked at load time against the installed import library. */
#include <stdio.h>
#include <windows.h>

#include "ZelLib.h"
#include "roundtrip_check.h"

static unsigned long __stdcall LastError(void) {
  return GetLastError();
}

int main(void) {
  const int failures = ZelRoundTripCheck((ZelEncryptFn)encrypt, (ZelEncryptKeysFn)encryptKeys,
                                         (ZelDecryptFn)decrypt, LastError);
  printf("load-time consumer: %d failed checks\n", failures);
  return failures == 0 ? 0 : 1;
}
