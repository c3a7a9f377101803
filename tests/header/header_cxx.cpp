// ZelLib.h must compile as C++ (-pedantic) on its own, with C linkage.
#include <type_traits>

#include "ZelLib.h"

static_assert(
    std::is_same<decltype(&encrypt), int(__stdcall*)(unsigned char*, int, int, unsigned char*,
                                                     const char*, unsigned int)>::value,
    "encrypt's signature");
static_assert(ERR_BAD_LENGTH == 0x24400001u && ERR_FATAL == 0x24ffffffu, "error codes");
