// AES-CBC against OpenSSL's EVP implementation, an independent reference,
// on seeded random keys, vectors and lengths, in both directions.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>

#include "cipher/engine.h"
#include "tests/vectors/hex.h"

namespace zel_test {
namespace {

// Encrypts and decrypts the same random data with the project's AES engine and with OpenSSL, and
// requires equal bytes. The key size is counted in 32-bit words throughout, so 4, 6 and 8 select
// AES-128, AES-192 and AES-256.
const EVP_CIPHER* CipherFor(int nk) {
  return nk == 4 ? EVP_aes_128_cbc() : nk == 6 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

Bytes OpenSslCbc(bool encrypt, int nk, const Bytes& key, const Bytes& iv, const Bytes& in) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  EVP_CipherInit_ex(ctx.get(), CipherFor(nk), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  // The engine's output has the input's length, so padding must be off; otherwise OpenSSL would
  // append a block.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  Bytes out(in.size() + 16);
  int n = 0, tail = 0;
  EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), int(in.size()));
  EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail);
  out.resize(std::size_t(n + tail));
  return out;
}

TEST(OpenSslCrossCheck, AesCbcAgreesOnRandomInputs) {
  // The fixed seed repeats the same inputs, so a reported trial number can be reproduced.
  std::mt19937 rng(20261220);
  CAES engine;
  for (int trial = 0; trial < 300; ++trial) {
    // The remainder 0, 1 or 2 gives 4, 6 or 8 words.
    const int nk = 4 + 2 * int(rng() % 3);
    const std::size_t blocks = 1 + rng() % 40;
    Bytes key(4 * std::size_t(nk)), iv(16), plain(16 * blocks);
    for (auto* b : {&key, &iv, &plain})
      for (auto& x : *b) x = std::uint8_t(rng());

    Bytes ours = plain;
    engine.MakeKey(4, nk, key.data());
    ASSERT_EQ(engine.EncryptCBC(iv.data(), ours.data(), std::uint32_t(ours.size())), 1);
    const Bytes theirs = OpenSslCbc(true, nk, key, iv, plain);
    ASSERT_EQ(ToHex(ours), ToHex(theirs)) << "trial " << trial << " nk " << nk;

    engine.MakeKey(4, nk, key.data());
    ASSERT_EQ(engine.DecryptCBC(iv.data(), ours.data(), std::uint32_t(ours.size())), 1);
    ASSERT_EQ(ToHex(ours), ToHex(OpenSslCbc(false, nk, key, iv, theirs))) << "trial " << trial;
    // Agreement with OpenSSL alone would not show that the original text came back.
    ASSERT_EQ(ours, plain);
  }
}

}  // namespace
}  // namespace zel_test
