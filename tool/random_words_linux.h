// Random 32-bit words from the Linux kernel's generator (getrandom), one
// request per word. ZelLib.dll makes one request per buffer instead. Both
// store the bytes as the generator delivers them. No random bytes are kept
// for later.
#ifndef ZELLIB_TOOL_RANDOM_WORDS_LINUX_H
#define ZELLIB_TOOL_RANDOM_WORDS_LINUX_H

#include <cstdint>

// Stores one random word at `word` and returns 0, or returns the ERR_ code
// that the DLL gives for the same failure, with 0 stored: ERR_INVALID_PARAMETER
// when the kernel has no getrandom, ERR_FATAL when it reports any other error.
// Waits while the kernel's generator is not yet initialised, as getrandom
// does by default.
std::uint32_t DrawRandomWord(std::uint32_t* word);

#endif  // ZELLIB_TOOL_RANDOM_WORDS_LINUX_H
