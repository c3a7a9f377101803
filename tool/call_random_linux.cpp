// see call_random.h

#include "cipher/secure_zero.h"
#include "cipher/words.h"
#include "tool/call_random.h"
#include "tool/random_words_linux.h"

std::uint32_t DrawCallWords(std::uint8_t* out, int words) {
  std::uint32_t word = 0, failure = 0;
  for (int i = 0; i < words && failure == 0; ++i) {
    failure = DrawRandomWord(&word);
    if (failure == 0) zel::StoreWord(out + 4 * i, word);
  }
  zel::SecureZero(&word, sizeof word);
  return failure;
}
