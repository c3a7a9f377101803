// see random_words_linux.h

#include "platform/random_words_linux.h"

#include <errno.h>
#include <sys/random.h>

#include "cipher/secure_zero.h"

namespace zel {

RandomDraw DrawRandomWord(std::uint32_t* word) {
  std::uint32_t drawn = 0;
  for (;;) {
    const ssize_t got = getrandom(&drawn, sizeof drawn, 0);
    if (got == ssize_t(sizeof drawn)) break;
    // Four bytes are never split, so a short count cannot happen.
    if (got < 0 && errno == EINTR) continue;
    const bool missing = got < 0 && errno == ENOSYS;
    SecureZero(&drawn, sizeof drawn);
    *word = 0;
    return missing ? RandomDraw::kNoGenerator : RandomDraw::kFailed;
  }
  *word = drawn;
  SecureZero(&drawn, sizeof drawn);
  return RandomDraw::kDrawn;
}

}  // namespace zel
