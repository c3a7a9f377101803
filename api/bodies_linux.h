// The bodies of libzellib's three calls on Linux: ZelLib.dll's bodies
// (api/bodies.cpp) less what Linux gives no ground for.
//
// Each makes checks 1 to 6 of api/argument_checks.h through CheckCall, the
// key counted in bytes (Linux has no ANSI code page), then draws the vector
// (and an encryptKeys key) one word per request to the kernel's generator,
// low byte first, and runs the CBC pass, its one step that writes `data`.
// The buffers are not probed: a bad pointer faults in the caller's process,
// as it would in any C library, so ERR_NOT_READABLE never occurs and
// ERR_NOT_WRITABLE only for overlapping buffers.
//
// Each call builds an engine of its own on its stack and its destructor
// wipes it before the body returns: calls on any number of threads run side
// by side and share nothing but the tier chosen at load. A body allocates
// nothing and throws nothing.
//
// Each returns 0, or the ERR_ code of the first failure with `data`
// unchanged. A failed draw ends the call with ERR_FATAL (ERR_INVALID_PARAMETER
// when the kernel has no getrandom): a call never succeeds with a vector or
// key that is not random. The vector (and key) drawn before a later failure
// stay in their buffers, as in ZelLib.dll.
#ifndef ZELLIB_API_BODIES_LINUX_H
#define ZELLIB_API_BODIES_LINUX_H

#include <cstdint>

// Writes `words` random words at `out`, each least significant byte first,
// one getrandom request per word. Returns 0; or ERR_INVALID_PARAMETER when
// the kernel has no getrandom, ERR_FATAL when a draw fails, with the words
// not drawn left as they were. zelcrypt draws its vector and key with it.
std::uint32_t FillRandom(std::uint8_t* out, int words);

std::uint32_t EncryptBody(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, const char* key,
                          std::uint32_t length);
std::uint32_t EncryptKeysBody(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, char* key,
                              std::uint32_t length);
std::uint32_t DecryptBody(std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                          const char* key, std::uint32_t length);

#endif  // ZELLIB_API_BODIES_LINUX_H
