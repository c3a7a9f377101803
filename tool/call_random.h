// The words a call draws, its vector and encryptKeys' key, from the
// system's cryptographic generator as ZelLib.dll draws them there: on
// Windows one request to RtlGenRandom per buffer, as the DLL makes it
// (platform/random_words.h); on Linux one getrandom request per word
// (random_words_linux.h). No random bytes are kept for later.
#ifndef ZELLIB_TOOL_CALL_RANDOM_H
#define ZELLIB_TOOL_CALL_RANDOM_H

#include <cstdint>

// Fills `words` 32-bit words at `out`, each least significant byte first,
// and returns 0; or returns the code the DLL gives for the failure
// (ERR_FATAL when the generator reports one), with what was not drawn left
// as it was and nothing random kept.
std::uint32_t DrawCallWords(std::uint8_t* out, int words);

#endif  // ZELLIB_TOOL_CALL_RANDOM_H
