// see tier_cap.h: Windows. The value is read from the process's
// environment block, as the system keeps it; a value of more than 15
// characters, or one with a character outside ASCII, names no tier. The
// read sets the thread's last-error value when the variable is missing:
// the host's value is kept.

#include <windows.h>

#include "cipher/cipher_path.h"
#include "platform/last_error.h"
#include "platform/tier_cap.h"

namespace zel {

void ApplyTierCapFromEnvironment() {
  const KeepLastError code;
  wchar_t wide[16];
  const DWORD n = GetEnvironmentVariableW(L"ZELLIB_MAX_TIER", wide, 16);
  char name[16];
  bool ascii = n > 0 && n < 16;
  for (DWORD i = 0; ascii && i <= n; ++i) {
    ascii = wide[i] < 0x80;
    name[i] = char(wide[i]);
  }
  CapCipherTier(ascii ? name : nullptr);
}

}  // namespace zel
