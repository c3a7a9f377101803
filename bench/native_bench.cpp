// Engine throughput against its peers, natively, in one process: OpenSSL's
// EVP AES-CBC (with whatever OPENSSL_ia32cap this process was started with)
// and libmcrypt's Rijndael for all nine block/key sizes. Prints markdown
// table rows; tools/bench runs it once per OpenSSL configuration.
//
//   native_bench LABEL     engine vs OpenSSL (LABEL names the configuration)
//   native_bench mcrypt    engine vs libmcrypt, all nine sizes
//   native_bench calls     per-message cost: engine (key schedule + one
//                          buffer) vs OpenSSL with a fresh context
//   native_bench engine9   the engine alone, all nine sizes, 1 MiB, as
//                          "enc_NB_NK MB/s" lines for dll_bench

#include <mcrypt.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "cipher/engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

double g_tsc_hz = 0;

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + seed);
  return b;
}

// 1 MiB less a few bytes: a whole number of blocks of every size.
constexpr std::size_t kBig = (1 << 20) / 96 * 96;

const Bytes kKey = Filled(32, 1), kIv = Filled(32, 2);

// One engine pass over `data` (key schedule included, as every call makes
// one), as a callable; exits if the engine refuses the buffer.
auto EngineRun(CAES& engine, int nb, int nk, bool encrypt, Bytes& data) {
  engine.MakeKey(nb, nk, kKey.data());
  if (!engine.EncryptCBC(kIv.data(), data.data(), std::uint32_t(data.size()))) {
    std::fprintf(stderr, "the engine refused %zu bytes\n", data.size());
    std::exit(1);
  }
  return [&engine, nb, nk, encrypt, &data] {
    engine.MakeKey(nb, nk, kKey.data());
    if (encrypt)
      engine.EncryptCBC(kIv.data(), data.data(), std::uint32_t(data.size()));
    else
      engine.DecryptCBC(kIv.data(), data.data(), std::uint32_t(data.size()));
  };
}

double EngineSecondsPerBuffer(CAES& engine, int nb, int nk, bool encrypt, Bytes& data) {
  return zel_bench::MedianSecondsPerRun(EngineRun(engine, nb, nk, encrypt, data));
}

const EVP_CIPHER* AesCbc(int nk) {
  return nk == 4 ? EVP_aes_128_cbc() : nk == 6 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

void PrintRow(const std::string& what, std::size_t bytes, const zel_bench::Comparison& c) {
  const double mbs = double(bytes) / c.a_seconds / 1e6, peer = double(bytes) / c.b_seconds / 1e6;
  std::printf("| %s | %zu | %.1f | %.2f | %.1f | %.2f | %.2f |\n", what.c_str(), bytes, mbs,
              c.a_seconds * g_tsc_hz / double(bytes), peer, c.b_seconds * g_tsc_hz / double(bytes),
              c.ratio);
}

void CompareWithOpenSsl(const char* label) {
  CAES engine;
  for (std::size_t size : {std::size_t(16384), kBig}) {
    for (int nk : {4, 6, 8}) {
      for (bool encrypt : {true, false}) {
        Bytes data = Filled(size, 3), out(size + 16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        const auto c = zel_bench::CompareMedians(EngineRun(engine, 4, nk, encrypt, data), [&] {
          int n = 0;
          EVP_CipherInit_ex(ctx, AesCbc(nk), nullptr, kKey.data(), kIv.data(), encrypt);
          EVP_CIPHER_CTX_set_padding(ctx, 0);
          EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
        });
        EVP_CIPHER_CTX_free(ctx);
        PrintRow(
            std::string(label) + " AES-" + std::to_string(32 * nk) + (encrypt ? " enc" : " dec"),
            size, c);
      }
    }
  }
}

void CompareWithMcrypt() {
  CAES engine;
  const std::size_t size = kBig;
  for (int nb : {4, 6, 8}) {
    const std::string algorithm = "rijndael-" + std::to_string(32 * nb);  // names the BLOCK size
    for (int nk : {4, 6, 8}) {
      for (bool encrypt : {true, false}) {
        Bytes data = Filled(size, 3);
        MCRYPT td = mcrypt_module_open(const_cast<char*>(algorithm.c_str()), nullptr,
                                       const_cast<char*>("cbc"), nullptr);
        Bytes key = kKey, iv = kIv;
        const auto c = zel_bench::CompareMedians(
            EngineRun(engine, nb, nk, encrypt, data),
            [&] {
              mcrypt_generic_init(td, key.data(), 4 * nk, iv.data());
              if (encrypt)
                mcrypt_generic(td, data.data(), int(data.size()));
              else
                mdecrypt_generic(td, data.data(), int(data.size()));
              mcrypt_generic_deinit(td);
            },
            5);
        mcrypt_module_close(td);
        PrintRow("mcrypt Nb" + std::to_string(nb) + " Nk" + std::to_string(nk) +
                     (encrypt ? " enc" : " dec"),
                 size, c);
      }
    }
  }
}

void ComparePerMessage() {
  CAES engine;
  for (std::size_t size : {std::size_t(16), std::size_t(64), std::size_t(1024)}) {
    Bytes data = Filled(size, 3), out(size + 16);
    const auto c = zel_bench::CompareMedians(EngineRun(engine, 4, 8, true, data), [&] {
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();  // a fresh context per message
      int n = 0;
      EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey.data(), kIv.data());
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), int(size));
      EVP_CIPHER_CTX_free(ctx);
    });
    std::printf("| AES-256 message | %zu | %.0f | %.2f | %.0f | %.2f | %.2f |\n", size,
                1.0 / c.a_seconds, c.a_seconds * 1e6, 1.0 / c.b_seconds, c.b_seconds * 1e6,
                c.ratio);
  }
}

void EngineFigures() {
  CAES engine;
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (bool encrypt : {true, false}) {
        Bytes data = Filled(kBig, 3);
        const double s = EngineSecondsPerBuffer(engine, nb, nk, encrypt, data);
        std::printf("%s_%d_%d %.1f\n", encrypt ? "enc" : "dec", nb, nk,
                    double(data.size()) / s / 1e6);
      }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "default";
  g_tsc_hz = zel_bench::TscHz();
  if (mode == "mcrypt")
    CompareWithMcrypt();
  else if (mode == "calls")
    ComparePerMessage();
  else if (mode == "engine9")
    EngineFigures();
  else if (mode == "tsc")
    std::printf("%.3f\n", g_tsc_hz / 1e9);
  else
    CompareWithOpenSsl(mode.c_str());
  return 0;
}
