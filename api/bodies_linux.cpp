// see bodies_linux.h

#include "api/bodies_linux.h"

#include <cstring>

#include "api/ZelLib.h"
#include "api/argument_checks.h"
#include "cipher/engine.h"
#include "cipher/secure_zero.h"
#include "cipher/words.h"
#include "platform/random_words_linux.h"

namespace {

// Linux has no ANSI code page: a key's characters are its bytes.
std::size_t KeyBytes(const char* key) {
  return std::strlen(key);
}

std::uint32_t RunCipher(bool encrypting, std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                        const char* key, std::uint32_t length) {
  CAES engine;  // this call's own; its destructor wipes it
  engine.MakeKey(nb, nk, reinterpret_cast<const std::uint8_t*>(key));
  if (encrypting) return engine.EncryptCBC(iv, data, length) != 0 ? 0 : ERR_ENCRYPT_FAILED;
  return engine.DecryptCBC(iv, data, length) != 0 ? 0 : ERR_DECRYPT_FAILED;
}

// encrypt and encryptKeys: for encryptKeys, nk random key words are drawn
// into `key` after the vector.
std::uint32_t EncryptWithFreshWords(zel::Call call, std::uint8_t* data, int nb, int nk,
                                    std::uint8_t* iv, char* key, std::uint32_t length) {
  if (std::uint32_t code = zel::CheckCall(call, data, nb, nk, iv, key, length, KeyBytes))
    return code;
  const int key_words = call == zel::Call::kEncryptKeys ? nk : 0;
  if (std::uint32_t code = FillRandom(iv, nb)) return code;
  if (std::uint32_t code = FillRandom(reinterpret_cast<std::uint8_t*>(key), key_words)) return code;
  return RunCipher(true, data, nb, nk, iv, key, length);
}

}  // namespace

std::uint32_t FillRandom(std::uint8_t* out, int words) {
  std::uint32_t word = 0;
  zel::RandomDraw draw = zel::RandomDraw::kDrawn;
  for (int i = 0; i < words && draw == zel::RandomDraw::kDrawn; ++i) {
    draw = zel::DrawRandomWord(&word);
    if (draw == zel::RandomDraw::kDrawn) zel::StoreWord(out + 4 * i, word);
  }
  zel::SecureZero(&word, sizeof word);
  switch (draw) {
    case zel::RandomDraw::kDrawn:
      return 0;
    case zel::RandomDraw::kNoGenerator:
      return ERR_INVALID_PARAMETER;
    default:
      return ERR_FATAL;
  }
}

std::uint32_t EncryptBody(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, const char* key,
                          std::uint32_t length) {
  // No key word is drawn, so the key is only read.
  return EncryptWithFreshWords(zel::Call::kEncrypt, data, nb, nk, iv, const_cast<char*>(key),
                               length);
}

std::uint32_t EncryptKeysBody(std::uint8_t* data, int nb, int nk, std::uint8_t* iv, char* key,
                              std::uint32_t length) {
  return EncryptWithFreshWords(zel::Call::kEncryptKeys, data, nb, nk, iv, key, length);
}

std::uint32_t DecryptBody(std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                          const char* key, std::uint32_t length) {
  if (std::uint32_t code =
          zel::CheckCall(zel::Call::kDecrypt, data, nb, nk, iv, key, length, KeyBytes))
    return code;
  return RunCipher(false, data, nb, nk, iv, key, length);
}
