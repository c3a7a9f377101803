// The three cipher calls of ZelLib as zelcrypt makes them, the same on every
// system: on Windows they are ZelLib.dll's exports (cipher_calls_windows.cpp);
// on Linux the same calls are made in-process over the same engine, with the
// same argument checks in the same order, the same codes, and the vector and
// a generated key drawn the same way, one random word at a time, from the
// kernel's generator (cipher_calls_linux.cpp).
//
// The arguments are those of ZelLib.h: `key` is 4*nk key bytes followed by a
// zero byte. Each returns true, or false with the ERR_ code in `code`; on
// failure `data` is unchanged.
#ifndef ZELLIB_TOOL_CIPHER_CALLS_H
#define ZELLIB_TOOL_CIPHER_CALLS_H

#include <cstdint>

// Before the first call: on Linux the engine's tier cap is read from
// ZELLIB_MAX_TIER (platform/tier_cap.h); on Windows ZelLib.dll read it when
// it was loaded.
void PrepareCipherCalls();

// Encrypts `data` in place under `key` with a fresh random vector, written
// to the 4*nb bytes at `iv`.
bool EncryptCall(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, const char* key,
                 std::uint32_t length, std::uint32_t* code);

// Like EncryptCall, and also draws a fresh random key into the first 4*nk
// bytes at `key`.
bool EncryptKeysCall(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, char* key,
                     std::uint32_t length, std::uint32_t* code);

// Decrypts `data` in place with the vector and the key it was encrypted with.
bool DecryptCall(std::uint8_t* data, int nb, int nk, const std::uint8_t* iv, const char* key,
                 std::uint32_t length, std::uint32_t* code);

#endif  // ZELLIB_TOOL_CIPHER_CALLS_H
