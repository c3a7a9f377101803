// see call_random.h
//
// libzellib's own draw (api/bodies_linux.h): one getrandom request per word.

#include "api/bodies_linux.h"
#include "tool/call_random.h"

std::uint32_t DrawCallWords(std::uint8_t* out, int words) {
  return FillRandom(out, words);
}
