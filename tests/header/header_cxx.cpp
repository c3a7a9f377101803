// ZelLib.h must compile as C++ (-pedantic) on its own, with C linkage.
#include <type_traits>

#include "ZelLib.h"

static_assert(
    std::is_same<decltype(&encrypt), int(__stdcall*)(unsigned char*, int, int, unsigned char*,
                                                     const char*, unsigned int)>::value,
    "encrypt's signature");
// The calling-convention macro expands to nothing on x86-64 (on x86 the
// signature above holds it to stdcall).
#define ZEL_TEXT(x) #x
#define ZEL_EXPANDED(x) ZEL_TEXT(x)
static_assert(sizeof(void*) == 4 || sizeof(ZEL_EXPANDED(ZELLIB_CALL)) == 1,
              "ZELLIB_CALL is empty on x86-64");
static_assert(ERR_BAD_LENGTH == 0x24400001u && ERR_FATAL == 0x24ffffffu, "error codes");
