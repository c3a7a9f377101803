// A MinGW host built the common way, with GCC's shared run-time
// (libgcc_s_dw2-1.dll on x86, libgcc_s_seh-1.dll on x86-64, and
// libstdc++-6.dll) loaded before ZelLib.dll. The module's internal
// exceptions (here: a fault on a null key) must still be caught inside the
// module, across loads and unloads, and the host's own exceptions must still
// work afterwards. On x86 that takes the module's own registration of its
// frame tables; on x86-64 the system finds them from the image.
#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "ZelLib.h"
#include "process_machine.h"

using Call = int(__stdcall*)(unsigned char*, int, int, unsigned char*, char*, unsigned int);

int main() {
  int failures = ZelProcessIsOfBuildMachine() ? 0 : 1;
  try {
    throw std::runtime_error("the host's own exception, before");
  } catch (const std::exception&) {
  }
  for (int load = 0; load < 3; ++load) {
    HMODULE dll = LoadLibraryA("ZelLib.dll");
    if (dll == nullptr) return 1;
    auto enc = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(dll, "encrypt")));
    unsigned char data[16] = {}, iv[16];
    char key[17] = "0123456789abcdef";
    SetLastError(0);
    if (enc(data, 4, 4, iv, nullptr, 16) != 0 || GetLastError() != ERR_FATAL) ++failures;
    SetLastError(0);
    if (enc(data, 4, 4, iv, key, 16) != 1 || GetLastError() != 0) ++failures;
    FreeLibrary(dll);
  }
  try {
    throw std::runtime_error("the host's own exception, after");
  } catch (const std::exception&) {
  }
  std::printf("shared-run-time host: %d failed checks\n", failures);
  return failures == 0 ? 0 : 1;
}
