// see random_words_linux.h

#include "tool/random_words_linux.h"

#include <errno.h>
#include <sys/random.h>

#include "api/ZelLib.h"
#include "cipher/secure_zero.h"

std::uint32_t DrawRandomWord(std::uint32_t* word) {
  std::uint32_t drawn = 0;
  for (;;) {
    const ssize_t got = getrandom(&drawn, sizeof drawn, 0);
    if (got == ssize_t(sizeof drawn)) break;
    // Four bytes are never split, so a short count cannot happen; a signal
    // before any byte arrived is simply retried.
    if (got < 0 && errno == EINTR) continue;
    const bool missing = got < 0 && errno == ENOSYS;
    zel::SecureZero(&drawn, sizeof drawn);
    *word = 0;
    return missing ? ERR_INVALID_PARAMETER : ERR_FATAL;
  }
  *word = drawn;
  zel::SecureZero(&drawn, sizeof drawn);
  return 0;
}
