// zelcrypt: encrypts or decrypts a file with ZelLib.dll (Rijndael-CBC, no
// padding). With 128-bit blocks the output is plain AES-CBC, which any
// standard tool reads, for example:
//   openssl enc -d -aes-256-cbc -nopad -K <key hex> -iv <iv hex> -in FILE
// The input file is left untouched on every failure.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/ZelLib.h"
#include "tool/error_messages.h"
#include "tool/file_io.h"
#include "tool/options.h"

namespace {

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "zelcrypt: %s\n", message.c_str());
  return 1;
}

// Runs the one library call the options ask for; returns its code.
DWORD RunCall(const Options& o, std::vector<std::uint8_t>* data, std::vector<std::uint8_t>* iv,
              std::vector<std::uint8_t>* key) {
  const int nb = o.block_bits / 32, nk = o.key_bits / 32;
  unsigned char* d = data->empty() ? nullptr : data->data();
  const unsigned length = unsigned(data->size());
  // The library reads the key as a string too: keep a zero byte after it.
  key->resize(std::size_t(4 * nk) + 1, 0);
  key->back() = 0;
  int ok;
  if (!o.encrypt) {
    ok = decrypt(d, nb, nk, iv->data(), reinterpret_cast<char*>(key->data()), length);
  } else {
    iv->assign(std::size_t(4 * nb), 0);
    if (o.generate_key) {
      std::fill(key->begin(), key->end(), 0);
      ok = encryptKeys(d, nb, nk, iv->data(), reinterpret_cast<char*>(key->data()), length);
    } else {
      ok = encrypt(d, nb, nk, iv->data(), reinterpret_cast<char*>(key->data()), length);
    }
  }
  return ok ? 0 : GetLastError();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) {
    std::fprintf(stderr, "zelcrypt: %s\n%s", error.c_str(), Usage());
    return 2;
  }
  std::vector<std::uint8_t> data;
  if (!ReadWholeFile(o.input, &data, &error)) return Fail(error);

  std::vector<std::uint8_t> iv = o.iv, key = o.key;
  const DWORD code = RunCall(o, &data, &iv, &key);
  if (code != 0) {
    return Fail(std::string(o.encrypt ? "encrypt" : "decrypt") + " failed for '" + o.input + "' (" +
                std::to_string(data.size()) + " bytes): " + DescribeError(code) +
                ". The file was not changed.");
  }
  if (!ReplaceFile(o.output.empty() ? o.input : o.output, data, &error)) return Fail(error);
  if (o.encrypt) {
    std::printf("iv %s\n", Hex(iv.data(), iv.size()).c_str());
    if (o.generate_key)
      std::printf("key %s\n", Hex(key.data(), std::size_t(o.key_bits / 8)).c_str());
  }
  std::fflush(stdout);
  SecureZeroMemory(key.data(), key.size());
  return 0;
}
