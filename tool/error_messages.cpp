// see error_messages.h

#include "tool/error_messages.h"

#include <cstdio>

#include "api/ZelLib.h"

namespace {

struct Entry {
  unsigned long code;
  ErrorExplanation explanation;
};

const Entry kEntries[] = {
    {ERR_BAD_LENGTH,
     {"ERR_BAD_LENGTH",
      "the data must be a non-zero whole number of blocks (16, 24 or 32 bytes for 128-, 192- or "
      "256-bit blocks): the format has no padding, so pad the file yourself before encrypting"}},
    {ERR_BAD_CIPHER_LENGTH,
     {"ERR_BAD_CIPHER_LENGTH",
      "ciphertext is always a whole number of blocks: check that the file is complete and that "
      "--block matches the block size it was encrypted with"}},
    {ERR_BAD_BLOCK_SIZE, {"ERR_BAD_BLOCK_SIZE", "use --block 128, 192 or 256"}},
    {ERR_BAD_KEY_SIZE, {"ERR_BAD_KEY_SIZE", "use a 128-, 192- or 256-bit key"}},
    {ERR_KEY_TOO_LONG,
     {"ERR_KEY_TOO_LONG", "the key, read as a string, must have at most 32 characters"}},
    {ERR_ENCRYPT_FAILED, {"ERR_ENCRYPT_FAILED", "the cipher refused the data; please report it"}},
    {ERR_DECRYPT_FAILED, {"ERR_DECRYPT_FAILED", "the cipher refused the data; please report it"}},
    {ERR_NOT_READABLE,
     {"ERR_NOT_READABLE",
      "a buffer could not be read; this is a fault in the tool, please report it"}},
    {ERR_NOT_WRITABLE,
     {"ERR_NOT_WRITABLE",
      "a buffer could not be written; this is a fault in the tool, please report it"}},
    {ERR_INVALID_PARAMETER,
     {"ERR_INVALID_PARAMETER",
      "the system's random generator is not available; check the Windows installation"}},
    {ERR_FATAL,
     {"ERR_FATAL",
      "out of memory, no random numbers from the system, or a fault inside the call; try a "
      "smaller file or try again"}},
};

}  // namespace

ErrorExplanation ExplainError(unsigned long code) {
  for (const Entry& e : kEntries)
    if (e.code == code) return e.explanation;
  return {"unknown error", "not a ZelLib error code; check that the right ZelLib.dll is loaded"};
}

std::string DescribeError(unsigned long code) {
  const ErrorExplanation e = ExplainError(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", code);
  return std::string(e.name) + " (" + hex + "): " + e.advice;
}
