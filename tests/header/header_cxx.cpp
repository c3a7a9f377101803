// ZelLib.h must compile as C++ (-pedantic) on its own, with C linkage.
#include <type_traits>

#include "ZelLib.h"

static_assert(
    std::is_same<decltype(&encrypt), int(__stdcall*)(unsigned char*, int, int, unsigned char*,
                                                     const char*, unsigned int)>::value,
    "encrypt's signature");
// The calling-convention macro: stdcall on 32-bit x86, nothing on x86-64.
#define ZEL_TEXT(x) #x
#define ZEL_EXPANDED(x) ZEL_TEXT(x)
static_assert(sizeof(ZEL_EXPANDED(ZELLIB_CALL)) == (sizeof(void*) == 8 ? 1 : sizeof("__stdcall")),
              "ZELLIB_CALL");
static_assert(ERR_BAD_LENGTH == 0x24400001u && ERR_FATAL == 0x24ffffffu, "error codes");
