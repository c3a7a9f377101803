// see call_random.h

#include <windows.h>

#include "tool/call_random.h"
// (after windows.h, which it needs)
#include <ntsecapi.h>

#include <cstddef>

#include "api/ZelLib.h"
#include "cipher/secure_zero.h"

std::uint32_t DrawCallWords(std::uint8_t* out, int words) {
  if (words <= 0) return 0;
  // The generator's bytes go to a buffer of the call's own and are copied
  // out whole, as the DLL does: a failed request leaves `out` as it was.
  std::uint8_t drawn[32];
  const std::size_t size = 4u * std::size_t(words);
  const bool ok = RtlGenRandom(drawn, ULONG(size)) != FALSE;
  if (ok)
    for (std::size_t i = 0; i < size; ++i) out[i] = drawn[i];
  zel::SecureZero(drawn, sizeof drawn);
  return ok ? 0 : ERR_FATAL;
}
