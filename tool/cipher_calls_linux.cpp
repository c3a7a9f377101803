// see cipher_calls.h
//
// The DLL's bodies, less what only a library needs: the tool's buffers are
// its own, so they are not probed (ERR_NOT_READABLE and ERR_NOT_WRITABLE
// cannot occur but for overlapping buffers, which the tool never passes),
// and the engine lives for one call, since the tool makes one. As the DLL's
// calls do, each call burns the stack it used below its caller to the
// calls' bound and zeroes the vector registers when it ends: the engine's
// key part is wiped by its destructor, but the key schedule's and the
// blocks' temporaries stay where the engine's code spilt them.

#include <cstring>

#include "api/ZelLib.h"
#include "api/argument_checks.h"
#include "api/call_stack.h"
#include "cipher/engine.h"
#include "cipher/secure_zero.h"
#include "cipher/vector_wipe.h"
#include "cipher/words.h"
#include "platform/tier_cap.h"
#include "tool/cipher_calls.h"
#include "tool/random_words_linux.h"

namespace {

// Linux has no ANSI code page: a key's characters are its bytes.
std::size_t KeyBytes(const char* key) {
  return std::strlen(key);
}

bool Fail(std::uint32_t failure, std::uint32_t* code) {
  *code = failure;
  return false;
}

// Writes `words` random words to `out`, each least significant byte first,
// as the DLL does. Returns 0, or the code of a failed draw.
std::uint32_t FillRandom(std::uint8_t* out, int words) {
  std::uint32_t word = 0, failure = 0;
  for (int i = 0; i < words && failure == 0; ++i) {
    failure = DrawRandomWord(&word);
    if (failure == 0) zel::StoreWord(out + 4 * i, word);
  }
  zel::SecureZero(&word, sizeof word);
  return failure;
}

bool RunCipher(bool encrypting, std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
               const char* key, std::uint32_t length, std::uint32_t* code) {
  CAES engine;  // its destructor wipes it
  engine.MakeKey(nb, nk, reinterpret_cast<const std::uint8_t*>(key));
  const bool ok = encrypting ? engine.EncryptCBC(iv, data, length) != 0
                             : engine.DecryptCBC(iv, data, length) != 0;
  if (!ok) return Fail(encrypting ? ERR_ENCRYPT_FAILED : ERR_DECRYPT_FAILED, code);
  *code = 0;
  return true;
}

// encrypt and encryptKeys: for encryptKeys, nk random key words are drawn
// into `key` after the vector.
__attribute__((noinline)) bool EncryptWithFreshWords(zel::Call call, std::uint8_t* data, int nb,
                                                     int nk, std::uint8_t* iv, char* key,
                                                     std::uint32_t length, std::uint32_t* code) {
  if (std::uint32_t failure = zel::CheckCall(call, data, nb, nk, iv, key, length, KeyBytes))
    return Fail(failure, code);
  const int key_words = call == zel::Call::kEncryptKeys ? nk : 0;
  if (std::uint32_t failure = FillRandom(iv, nb)) return Fail(failure, code);
  if (std::uint32_t failure = FillRandom(reinterpret_cast<std::uint8_t*>(key), key_words))
    return Fail(failure, code);
  return RunCipher(true, data, nb, nk, iv, key, length, code);
}

__attribute__((noinline)) bool DecryptBody(std::uint8_t* data, int nb, int nk,
                                           const std::uint8_t* iv, const char* key,
                                           std::uint32_t length, std::uint32_t* code) {
  if (std::uint32_t failure =
          zel::CheckCall(zel::Call::kDecrypt, data, nb, nk, iv, key, length, KeyBytes))
    return Fail(failure, code);
  return RunCipher(false, data, nb, nk, iv, key, length, code);
}

// What a call leaves: its frames, all below this one (the bodies are not
// inlined into it), and the vector registers.
bool Burnt(bool result) {
  zel::BurnStack(kCallStackBytes);
  zel::WipeVectorRegisters();
  return result;
}

}  // namespace

void PrepareCipherCalls() {
  zel::ApplyTierCapFromEnvironment();
}

bool EncryptCall(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, const char* key,
                 std::uint32_t length, std::uint32_t* code) {
  // No key word is drawn, so the key is only read.
  return Burnt(EncryptWithFreshWords(zel::Call::kEncrypt, data, nb, nk, iv, const_cast<char*>(key),
                                     length, code));
}

bool EncryptKeysCall(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, char* key,
                     std::uint32_t length, std::uint32_t* code) {
  return Burnt(EncryptWithFreshWords(zel::Call::kEncryptKeys, data, nb, nk, iv, key, length, code));
}

bool DecryptCall(std::uint8_t* data, int nb, int nk, const std::uint8_t* iv, const char* key,
                 std::uint32_t length, std::uint32_t* code) {
  return Burnt(DecryptBody(data, nb, nk, iv, key, length, code));
}
