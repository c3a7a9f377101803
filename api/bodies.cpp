// see bodies.h

#include "api/bodies.h"

#include <windows.h>

#include "api/ZelLib.h"
#include "api/argument_checks.h"
#include "api/library.h"
#include "api/own_memory.h"
#include "cipher/secure_zero.h"
#include "platform/ansi_char_count.h"
#include "platform/memory_probe.h"
#include "platform/random_words.h"
#include "testbuild/test_switches.h"

namespace {

// Checks 1 to 6 (api/argument_checks.h), the key counted in the ANSI code page.
DWORD CheckCall(zel::Call call, const std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                const char* key, std::uint32_t length) {
  return zel::CheckCall(call, data, nb, nk, iv, key, length, zel::AnsiCharCount);
}

// Reading over the whole range is checked first, then writing: the codes
// say which access failed. The module's own memory is never written. `seen`
// is the call's own record of the regions its probes queried.
DWORD ProbeBuffer(const CZelLib* lib, std::uint8_t* p, std::size_t size, zel::ProbedRegions* seen) {
  switch (zel::ProbeRange(p, size, seen)) {
    case zel::RangeAccess::kNone:
      return ERR_NOT_READABLE;
    case zel::RangeAccess::kReadOnly:
      return ERR_NOT_WRITABLE;
    default:
      return IsOwnMemory(lib, p, size) ? ERR_NOT_WRITABLE : 0;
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
  if (!zel::DrawRandom(drawn, size)) return false;
  for (std::size_t i = 0; i < size; ++i) out[i] = drawn[i];
  return true;
}

int Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

CAES* EnsureEngine(CZelLib* lib) {
  if (lib->engine == nullptr) lib->engine = new CAES();
  return lib->engine;
}

// Steps shared by all three calls once the vector (and key) are in place:
// the engine, the key schedule, the data probe and the CBC pass.
int RunCipher(CZelLib* lib, bool encrypting, std::uint8_t* data, int nb, int nk,
              const std::uint8_t* iv, const char* key, std::uint32_t length,
              zel::ProbedRegions* seen) {
  CAES* engine = EnsureEngine(lib);
  engine->MakeKey(nb, nk, reinterpret_cast<const std::uint8_t*>(key));
  if (DWORD code = ProbeBuffer(lib, data, length, seen)) {
    SetLastError(code);  // placed before the engine goes; destroying it keeps the code
    DiscardEngine(lib);
    return 0;
  }
  zel::test::RaiseIfAsked();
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
int EncryptWithFreshWords(CZelLib* lib, std::uint8_t* data, int nb, int nk, std::uint8_t* iv,
                          const char* key, std::uint32_t length, char* drawn_key) {
  const int key_words = drawn_key != nullptr ? nk : 0;
  const zel::Call call = drawn_key != nullptr ? zel::Call::kEncryptKeys : zel::Call::kEncrypt;
  if (DWORD code = CheckCall(call, data, nb, nk, iv, key, length)) return Fail(code);
  zel::ProbedRegions seen;
  if (DWORD code = ProbeBuffer(lib, iv, 4u * std::uint32_t(nb), &seen)) return Fail(code);
  // The key buffer is written without a probe (a bad one faults), but never
  // over the module's own memory.
  if (key_words > 0 && IsOwnMemory(lib, drawn_key, 4u * std::uint32_t(key_words)))
    return Fail(ERR_FATAL);

  std::uint8_t drawn[32];
  const bool filled = FillRandom(iv, nb, drawn) &&
                      FillRandom(reinterpret_cast<std::uint8_t*>(drawn_key), key_words, drawn);
  zel::SecureZero(drawn, sizeof drawn);
  if (!filled) return Fail(ERR_FATAL);

  return RunCipher(lib, true, data, nb, nk, iv, key, length, &seen);
}

}  // namespace

int EncryptBody(CZelLib* lib, std::uint8_t* data, int nb, int nk, std::uint8_t* iv, const char* key,
                std::uint32_t length) {
  return EncryptWithFreshWords(lib, data, nb, nk, iv, key, length, nullptr);
}

int EncryptKeysBody(CZelLib* lib, std::uint8_t* data, int nb, int nk, std::uint8_t* iv, char* key,
                    std::uint32_t length) {
  return EncryptWithFreshWords(lib, data, nb, nk, iv, key, length, key);
}

int DecryptBody(CZelLib* lib, std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                const char* key, std::uint32_t length) {
  if (DWORD code = CheckCall(zel::Call::kDecrypt, data, nb, nk, iv, key, length)) return Fail(code);
  zel::ProbedRegions seen;
  return RunCipher(lib, false, data, nb, nk, iv, key, length, &seen);
}
