/* An x86-64 host built the way a hardened host is: linked as compatible with
   hardware-enforced shadow stacks (lld-link /CETCOMPAT) and built with
   Control Flow Guard (/guard:cf), making good and faulting calls through
   pointers from GetProcAddress. Built by clang and lld, not GCC, whose
   linker can set neither.

     hardened_host cet   where the system enforces shadow stacks for it (a
                         CET-capable processor, Windows 11 with the
                         protection on), every fault inside a call ends in
                         the x86-64 guard's RtlUnwindEx resume, which the
                         system checks against the shadow stack; a resume it
                         refused would end the process
     hardened_host cfg   where the system enforces the guard for it, every
                         call into the DLL is an indirect call the guard
                         checks, and the module's fault handling runs in a
                         guarded process

   Exit code 0 when every check passed, 1 when one failed, 77 when the
   system says the feature is not in force for this process. */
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

/* The policy's flags word, bit 0 its "enabled": ProcessControlFlowGuardPolicy
   (7), ProcessUserShadowStackPolicy (15). */
static int in_force(int policy, const char* what) {
  GetPolicyFn get = (GetPolicyFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                       "GetProcessMitigationPolicy");
  DWORD flags = 0;
  if (get == NULL || !get(GetCurrentProcess(), policy, &flags, sizeof flags)) {
    printf("the system has no %s policy to ask (error %lu): it is not in force\n", what,
           get ? GetLastError() : 0UL);
    return 0;
  }
  printf("%s policy flags 0x%lx: %s\n", what, flags, (flags & 1) ? "in force" : "not in force");
  return flags & 1;
}

static int calls(void) {
  HMODULE dll = LoadLibraryA("ZelLib.dll");
  check(dll != NULL, "ZelLib.dll loaded");
  if (dll == NULL) return 1;
  CipherCall enc = (CipherCall)(void*)GetProcAddress(dll, "encrypt");
  CipherCall dec = (CipherCall)(void*)GetProcAddress(dll, "decrypt");
  char key[33] = "hardened host key, thirty-two ch";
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

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "cet") == 0)
    return in_force(15, "user shadow stack") ? calls() : 77;
  if (argc == 2 && strcmp(argv[1], "cfg") == 0)
    return in_force(7, "Control Flow Guard") ? calls() : 77;
  printf("usage: hardened_host cet|cfg\n");
  return 2;
}
