// see error_messages.h

#include "tool/error_messages.h"

#include <cstdio>

#include "api/ZelLib.h"

namespace {

struct Entry {
  std::uint32_t code;
  ErrorExplanation explanation;
};

const Entry kEntries[] = {
    {ERR_BAD_LENGTH,
     {"ERR_BAD_LENGTH",
      "the data must be a non-zero whole number of blocks (16, 24 or 32 bytes for 128-, 192- or "
      "256-bit blocks): the format has no padding, so pad the file yourself before encrypting",
      kExitRefused}},
    {ERR_BAD_CIPHER_LENGTH,
     {"ERR_BAD_CIPHER_LENGTH",
      "ciphertext is always a whole number of blocks: check that the file is complete and that "
      "--block matches the block size it was encrypted with",
      kExitRefused}},
    {ERR_BAD_BLOCK_SIZE, {"ERR_BAD_BLOCK_SIZE", "use --block 128, 192 or 256", kExitFailed}},
    {ERR_BAD_KEY_SIZE, {"ERR_BAD_KEY_SIZE", "use a 128-, 192- or 256-bit key", kExitFailed}},
    {ERR_KEY_TOO_LONG,
     {"ERR_KEY_TOO_LONG", "the key, read as a string, must have at most 32 characters",
      kExitFailed}},
    {ERR_ENCRYPT_FAILED,
     {"ERR_ENCRYPT_FAILED", "the cipher refused the data; please report it", kExitFailed}},
    {ERR_DECRYPT_FAILED,
     {"ERR_DECRYPT_FAILED", "the cipher refused the data; please report it", kExitFailed}},
    {ERR_NOT_READABLE,
     {"ERR_NOT_READABLE",
      "a buffer could not be read; this is a fault in the tool, please report it", kExitFailed}},
    {ERR_NOT_WRITABLE,
     {"ERR_NOT_WRITABLE",
      "a buffer could not be written; this is a fault in the tool, please report it", kExitFailed}},
    {ERR_INVALID_PARAMETER,
     {"ERR_INVALID_PARAMETER",
      "the system's random generator is not available (RtlGenRandom on Windows, getrandom on "
      "Linux); check the system's installation",
      kExitFailed}},
    {ERR_FATAL,
     {"ERR_FATAL",
      "out of memory, no random numbers from the system, or a fault inside the call; try a "
      "smaller file or try again",
      kExitFailed}},
};

}  // namespace

ErrorExplanation ExplainError(std::uint32_t code) {
  for (const Entry& e : kEntries)
    if (e.code == code) return e.explanation;
  return {"unknown error", "not a ZelLib error code; check that the right ZelLib.dll is loaded",
          kExitFailed};
}

std::string DescribeError(std::uint32_t code) {
  const ErrorExplanation e = ExplainError(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  return std::string(e.name) + " (" + hex + "): " + e.advice;
}
