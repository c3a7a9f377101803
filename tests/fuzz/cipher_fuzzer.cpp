// Differential fuzzing of the cipher core (libFuzzer, with ASan and UBSan).
//
// The input chooses block and key size, key, vector and buffer. Every case
// runs on every engine tier (the table code, and each of the product's
// tiers where the processor and system have it) and checks, for its
// block/key size:
//   - a round trip in place restores the buffer, and the vector is only read;
//   - one multi-block CBC pass equals chaining single-block passes;
//   - with 4-word blocks, OpenSSL's AES-CBC gives the same ciphertext;
//   - libmcrypt's Rijndael (all nine sizes) gives the same ciphertext;
//   - a length that is not whole blocks is refused and the buffer untouched.

#include <mcrypt.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/cipher_path.h"
#include "cipher/engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads the case from the input: sizes, key, vector, then the data.
struct Case {
  int nb, nk;
  Bytes key, iv, data;
  bool cut;  // take one byte off: not whole blocks
};

Case ParseCase(const std::uint8_t* p, std::size_t n) {
  Case c;
  const std::uint8_t selector = n > 0 ? p[0] : 0;
  c.nb = 4 + 2 * (selector % 3);
  c.nk = 4 + 2 * (selector / 3 % 3);
  c.cut = (selector & 0x80) != 0;
  std::size_t at = n > 0 ? 1 : 0;
  auto take = [&](std::size_t count) {
    Bytes b(count, 0);
    for (std::size_t i = 0; i < count && at < n; ++i) b[i] = p[at++];
    return b;
  };
  c.key = take(std::size_t(4 * c.nk));
  c.iv = take(std::size_t(4 * c.nb));
  c.data.assign(p + at, p + n);
  const std::size_t block = std::size_t(4 * c.nb);
  c.data.resize(c.data.size() / block * block);
  if (c.data.empty()) c.data.assign(block, 0x5A);
  return c;
}

Bytes EngineCbc(CAES& engine, const Case& c, bool encrypt, Bytes data) {
  const Bytes iv_before = c.iv;
  engine.MakeKey(c.nb, c.nk, c.key.data());
  const std::int32_t r =
      encrypt ? engine.EncryptCBC(c.iv.data(), data.data(), std::uint32_t(data.size()))
              : engine.DecryptCBC(c.iv.data(), data.data(), std::uint32_t(data.size()));
  Check(r == 1);
  Check(c.iv == iv_before);
  return data;
}

Bytes OpenSslCbc(const Case& c, const Bytes& in) {
  const EVP_CIPHER* cipher = c.nk == 4   ? EVP_aes_128_cbc()
                             : c.nk == 6 ? EVP_aes_192_cbc()
                                         : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, c.key.data(), c.iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 16);
  int len = 0;
  EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), int(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(std::size_t(len));
  return out;
}

Bytes McryptCbc(const Case& c, Bytes data) {
  char algorithm[] = "rijndael-128";
  std::memcpy(algorithm + 9, c.nb == 4 ? "128" : c.nb == 6 ? "192" : "256", 3);
  char mode[] = "cbc";
  MCRYPT td = mcrypt_module_open(algorithm, nullptr, mode, nullptr);
  Check(td != MCRYPT_FAILED);
  Bytes key = c.key, iv = c.iv;
  Check(mcrypt_generic_init(td, key.data(), 4 * c.nk, iv.data()) >= 0);
  mcrypt_generic(td, data.data(), int(data.size()));
  mcrypt_generic_deinit(td);
  mcrypt_module_close(td);
  return data;
}

void CheckCase(CAES& engine, const Case& c) {
  const std::size_t block = std::size_t(4 * c.nb);

  const Bytes cipher = EngineCbc(engine, c, true, c.data);
  Check(EngineCbc(engine, c, false, cipher) == c.data);

  // Chaining by hand: each block encrypted alone with the previous
  // ciphertext block as its vector.
  Case single = c;
  for (std::size_t off = 0; off < c.data.size(); off += block) {
    single.data.assign(c.data.begin() + std::ptrdiff_t(off),
                       c.data.begin() + std::ptrdiff_t(off + block));
    const Bytes one = EngineCbc(engine, single, true, single.data);
    Check(std::memcmp(one.data(), cipher.data() + off, block) == 0);
    single.iv = one;
  }

  if (c.nb == 4) Check(OpenSslCbc(c, c.data) == cipher);
  Check(McryptCbc(c, c.data) == cipher);

  if (c.cut) {
    Bytes data = c.data;
    engine.MakeKey(c.nb, c.nk, c.key.data());
    Check(engine.EncryptCBC(c.iv.data(), data.data(), std::uint32_t(data.size() - 1)) == 0);
    Check(data == c.data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p, std::size_t n) {
  static CAES engine;  // as in the library: one engine, many buffers
  const Case c = ParseCase(p, n);
  for (zel::CipherPath path : zel::kCipherPaths) {
    if (!zel::SelectCipherPath(path)) continue;  // not on this processor or system
    CheckCase(engine, c);
  }
  return 0;
}
