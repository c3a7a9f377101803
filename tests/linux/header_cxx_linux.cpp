// ZelLib.h on Linux must compile as C++ (-pedantic) on its own: the calls
// under their Linux names, with C linkage and ZelLib.dll's arguments.
#include <type_traits>

#include "ZelLib.h"

using ReadingCall = int (*)(unsigned char*, int, int, const unsigned char*, const char*,
                            unsigned int);
static_assert(std::is_same<decltype(&zellib_encrypt), int (*)(unsigned char*, int, int,
                                                              unsigned char*, const char*,
                                                              unsigned int)>::value,
              "zellib_encrypt's signature");
static_assert(std::is_same<decltype(&zellib_encryptKeys),
                           int (*)(unsigned char*, int, int, unsigned char*, char*,
                                   unsigned int)>::value,
              "zellib_encryptKeys' signature");
static_assert(std::is_same<decltype(&zellib_decrypt), ReadingCall>::value,
              "zellib_decrypt's signature");
static_assert(ERR_BAD_LENGTH == 0x24400001u && ERR_FATAL == 0x24ffffffu, "error codes");

extern "C" int zel_header_check_linux(void);
extern "C" int zel_header_check_linux(void) {
  ZelLibCipherCall call = nullptr;
  return call == nullptr;
}
