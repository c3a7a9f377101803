// see bodies.h

#include "api/bodies.h"

#include <windows.h>

#include "api/ZelLib.h"
#include "api/argument_checks.h"
#include "api/own_memory.h"
#include "cipher/secure_zero.h"
#include "platform/ansi_char_count.h"
#include "platform/memory_probe.h"
#include "platform/random_words.h"
#include "testbuild/test_switches.h"

namespace zel {
namespace {

// Checks 1 to 6 (api/argument_checks.h), the key counted in the ANSI code page.
DWORD CheckArgs(Call which, const std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                const char* key, std::uint32_t length) {
  return CheckCall(which, data, nb, nk, iv, key, length, AnsiCharCount);
}

// Reading over the whole range is checked first, then writing: the codes
// say which access failed. The module's own memory is never written. `seen`
// is the call's own record of the regions its probes queried.
DWORD ProbeBuffer(const CallState& call, std::uint8_t* p, std::size_t size, ProbedRegions* seen) {
  switch (ProbeRange(p, size, seen)) {
    case RangeAccess::kNone:
      return ERR_NOT_READABLE;
    case RangeAccess::kReadOnly:
      return ERR_NOT_WRITABLE;
    default:
      return IsOwnMemory(call, p, size) ? ERR_NOT_WRITABLE : 0;
  }
}

// Writes `words` random words to `out` from one request to the generator,
// drawn into `drawn`, a buffer in the call's own frame, and copied out: the
// generator never writes the host's memory, so a bad buffer faults in this
// copy, never inside the generator while it holds a lock of its own. False
// when the generator failed.
bool FillRandom(std::uint8_t* out, int words, std::uint8_t (&drawn)[32]) {
  const std::size_t size = 4u * std::size_t(words);
  if (size == 0) return true;
  if (!DrawRandom(drawn, size)) return false;
  for (std::size_t i = 0; i < size; ++i) out[i] = drawn[i];
  return true;
}

int Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

// Steps shared by all three calls once the vector (and key) are in place:
// the engine, the key schedule, the data probe and the CBC pass.
int RunCipher(CallState* call, bool encrypting, std::uint8_t* data, int nb, int nk,
              const std::uint8_t* iv, const char* key, std::uint32_t length, ProbedRegions* seen) {
  CAES* engine = CallEngine(call);
  engine->MakeKey(nb, nk, reinterpret_cast<const std::uint8_t*>(key));
  if (DWORD code = ProbeBuffer(*call, data, length, seen)) {
    SetLastError(code);  // placed before the engine goes; destroying it keeps the code
    DiscardCallEngine(call);
    return 0;
  }
  test::RaiseIfAsked();
  if (encrypting) {
    if (!engine->EncryptCBC(iv, data, length)) return Fail(ERR_ENCRYPT_FAILED);
  } else {
    if (!engine->DecryptCBC(iv, data, length)) return Fail(ERR_DECRYPT_FAILED);
  }
  SetLastError(0);
  return 1;
}

// encrypt and encryptKeys: for encryptKeys, `drawn_key` is `key`, into which
// nk random key words are drawn after the vector; for encrypt it is null.
int EncryptWithFreshWords(CallState* call, std::uint8_t* data, int nb, int nk, std::uint8_t* iv,
                          const char* key, std::uint32_t length, char* drawn_key) {
  const int key_words = drawn_key != nullptr ? nk : 0;
  const Call which = drawn_key != nullptr ? Call::kEncryptKeys : Call::kEncrypt;
  if (DWORD code = CheckArgs(which, data, nb, nk, iv, key, length)) return Fail(code);
  ProbedRegions seen;
  if (DWORD code = ProbeBuffer(*call, iv, 4u * std::uint32_t(nb), &seen)) return Fail(code);
  // The key buffer is written without a probe (a bad one faults), but never
  // over the module's own memory.
  if (key_words > 0 && IsOwnMemory(*call, drawn_key, 4u * std::uint32_t(key_words)))
    return Fail(ERR_FATAL);

  std::uint8_t drawn[32];
  const bool filled = FillRandom(iv, nb, drawn) &&
                      FillRandom(reinterpret_cast<std::uint8_t*>(drawn_key), key_words, drawn);
  SecureZero(drawn, sizeof drawn);
  if (!filled) return Fail(ERR_FATAL);

  return RunCipher(call, true, data, nb, nk, iv, key, length, &seen);
}

}  // namespace

int EncryptBody(CallState* call, std::uint8_t* data, int nb, int nk, std::uint8_t* iv,
                const char* key, std::uint32_t length) {
  return EncryptWithFreshWords(call, data, nb, nk, iv, key, length, nullptr);
}

int EncryptKeysBody(CallState* call, std::uint8_t* data, int nb, int nk, std::uint8_t* iv,
                    char* key, std::uint32_t length) {
  return EncryptWithFreshWords(call, data, nb, nk, iv, key, length, key);
}

int DecryptBody(CallState* call, std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                const char* key, std::uint32_t length) {
  if (DWORD code = CheckArgs(Call::kDecrypt, data, nb, nk, iv, key, length)) return Fail(code);
  ProbedRegions seen;
  return RunCipher(call, false, data, nb, nk, iv, key, length, &seen);
}

}  // namespace zel
