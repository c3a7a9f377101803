// see cipher_calls.h

#include <windows.h>

#include "api/ZelLib.h"
#include "tool/cipher_calls.h"

namespace {

// The call's result and the code it left; a failure that left no code
// (never expected) is reported as ERR_FATAL rather than as success.
bool Result(int ok, std::uint32_t* code) {
  *code = ok ? 0 : std::uint32_t(GetLastError());
  if (!ok && *code == 0) *code = ERR_FATAL;
  return ok != 0;
}

}  // namespace

void PrepareCipherCalls() {}

bool EncryptCall(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, const char* key,
                 std::uint32_t length, std::uint32_t* code) {
  return Result(encrypt(data, nb, nk, iv, key, length), code);
}

bool EncryptKeysCall(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, char* key,
                     std::uint32_t length, std::uint32_t* code) {
  return Result(encryptKeys(data, nb, nk, iv, key, length), code);
}

bool DecryptCall(std::uint8_t* data, int nb, int nk, const std::uint8_t* iv, const char* key,
                 std::uint32_t length, std::uint32_t* code) {
  return Result(decrypt(data, nb, nk, iv, key, length), code);
}
