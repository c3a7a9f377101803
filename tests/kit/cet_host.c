/* An x86-64 host linked as compatible with hardware-enforced shadow stacks
   (lld-link /CETCOMPAT), making faulting calls: where the system enforces
   shadow stacks for it (a CET-capable processor, Windows 11 with the
   protection on), every fault inside a call ends in the x86-64 guard's
   RtlUnwindEx resume, which the system checks against the shadow stack; a
   resume it refused would end the process. Built by clang and lld, not
   GCC, whose linker cannot set the flag.

   Exit code 0 when every check passed, 1 when one failed, 77 when the
   system says shadow stacks are not in force for this process. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "api/ZelLib.h"

typedef int(ZELLIB_CALL* CipherCall)(unsigned char*, int, int, unsigned char*, char*, unsigned int);
typedef BOOL(WINAPI* GetPolicyFn)(HANDLE, int, void*, SIZE_T);

static int failed;

static void check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
  if (!ok) ++failed;
}

int main(void) {
  /* ProcessUserShadowStackPolicy (15): bit 0 EnableUserShadowStack. */
  GetPolicyFn get = (GetPolicyFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                       "GetProcessMitigationPolicy");
  DWORD flags = 0;
  if (get == NULL || !get(GetCurrentProcess(), 15, &flags, sizeof flags)) {
    printf(
        "the system has no shadow-stack policy to ask (error %lu): shadow stacks are not in "
        "force\n",
        get ? GetLastError() : 0UL);
    return 77;
  }
  if (!(flags & 1)) {
    printf(
        "shadow stacks are not in force for this process (user shadow stack policy flags "
        "0x%lx)\n",
        flags);
    return 77;
  }
  printf("shadow stacks in force (user shadow stack policy flags 0x%lx)\n", flags);
  HMODULE dll = LoadLibraryA("ZelLib.dll");
  check(dll != NULL, "ZelLib.dll loaded");
  if (dll == NULL) return 1;
  CipherCall enc = (CipherCall)(void*)GetProcAddress(dll, "encrypt");
  CipherCall dec = (CipherCall)(void*)GetProcAddress(dll, "decrypt");
  char key[33] = "cet host key, thirty-two chars..";
  int faults_ok = 1, good_ok = 1;
  for (int i = 0; i < 200; ++i) {
    unsigned char data[32] = {0}, iv[16];
    SetLastError(0);
    if (enc(data, 4, 8, iv, NULL, 32) != 0 || GetLastError() != ERR_FATAL) faults_ok = 0;
    SetLastError(0);
    if (dec(data, 4, 8, (unsigned char*)16, key, 32) != 0 || GetLastError() != ERR_FATAL)
      faults_ok = 0;
    if (enc(data, 4, 8, iv, key, 32) != 1 || dec(data, 4, 8, iv, key, 32) != 1) good_ok = 0;
    for (int j = 0; j < 32; ++j)
      if (data[j] != 0) good_ok = 0;
  }
  check(faults_ok, "400 faulting calls returned ERR_FATAL through the guard's resume");
  check(good_ok, "200 round trips between them");
  FreeLibrary(dll);
  return failed ? 1 : 0;
}
