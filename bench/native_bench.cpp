// Engine throughput and per-call cost against its peers, natively, in one
// process, on both engine paths (the hardware path on the AES instructions,
// the table path): OpenSSL's EVP AES-CBC (with whatever OPENSSL_ia32cap this
// process was started with) and libmcrypt's Rijndael for all nine
// block/key sizes. Prints markdown table rows; tools/bench runs it once per
// OpenSSL configuration.
//
//   native_bench openssl LABEL  both paths vs OpenSSL, 1 MiB (LABEL names the
//                               OpenSSL configuration)
//   native_bench mcrypt         both paths vs libmcrypt, all nine sizes, 1 MiB
//   native_bench calls          per-call cost, 16 B / 64 B / 1 KiB: the engine's
//                               MakeKey and one buffer vs OpenSSL EVP with a
//                               reused context and a new key
//   native_bench leak SAMPLES   timing-leak check of MakeKey plus a CBC pass:
//                               fixed against random key and data, Welch's t
//   native_bench figures        OpenSSL AES-NI MB/s at 1 MiB, as
//                               "openssl_enc_NK MB/s" lines for dll_bench

#include <mcrypt.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "cipher/cipher_path.h"
#include "cipher/engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zel::CipherPath;

double g_tsc_hz = 0;

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + seed);
  return b;
}

// 1 MiB less a few bytes: a whole number of blocks of every size.
constexpr std::size_t kBig = (1 << 20) / 96 * 96;

const Bytes kKey = Filled(32, 1), kIv = Filled(32, 2);

void Select(CipherPath path) {
  if (!zel::SelectCipherPath(path)) {
    std::fprintf(stderr, "no AES instructions on this processor\n");
    std::exit(1);
  }
}

// One engine call as the library makes it: MakeKey, then one buffer, on
// `path` (selected on every run, so two paths can alternate).
auto EngineRun(CAES& engine, CipherPath path, int nb, int nk, bool encrypt, Bytes& data) {
  return [&engine, path, nb, nk, encrypt, &data] {
    Select(path);
    engine.MakeKey(nb, nk, kKey.data());
    const std::uint32_t n = std::uint32_t(data.size());
    if (!(encrypt ? engine.EncryptCBC(kIv.data(), data.data(), n)
                  : engine.DecryptCBC(kIv.data(), data.data(), n))) {
      std::fprintf(stderr, "the engine refused %zu bytes\n", data.size());
      std::exit(1);
    }
  };
}

const EVP_CIPHER* AesCbc(int nk) {
  return nk == 4 ? EVP_aes_128_cbc() : nk == 6 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// One row: both paths, each timed against the peer in alternating batches.
void PrintRow(const std::string& what, std::size_t bytes, const zel_bench::Comparison& hw,
              const zel_bench::Comparison& table) {
  auto mbs = [&](double s) { return double(bytes) / s / 1e6; };
  auto cpb = [&](double s) { return s * g_tsc_hz / double(bytes); };
  const double peer = (hw.b_seconds + table.b_seconds) / 2;
  std::printf("| %s | %zu | %.0f | %.2f | %.0f | %.2f | %.0f | %.2f | %.2f | %.2f |\n",
              what.c_str(), bytes, mbs(hw.a_seconds), cpb(hw.a_seconds), mbs(table.a_seconds),
              cpb(table.a_seconds), mbs(peer), cpb(peer), hw.ratio, table.ratio);
}

template <class Peer>
void CompareBothPaths(const std::string& what, int nb, int nk, bool encrypt, Peer&& peer,
                      int repetitions = 9) {
  CAES engine;
  Bytes data = Filled(kBig, 3);
  const auto hw = zel_bench::CompareMedians(
      EngineRun(engine, CipherPath::kAesni, nb, nk, encrypt, data), peer, repetitions);
  const auto table = zel_bench::CompareMedians(
      EngineRun(engine, CipherPath::kTable, nb, nk, encrypt, data), peer, repetitions);
  PrintRow(what, kBig, hw, table);
}

void CompareWithOpenSsl(const char* label) {
  for (int nk : {4, 6, 8}) {
    for (bool encrypt : {true, false}) {
      Bytes data = Filled(kBig, 3), out(kBig + 16);
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      CompareBothPaths(
          std::string(label) + " AES-" + std::to_string(32 * nk) + (encrypt ? " enc" : " dec"), 4,
          nk, encrypt, [&] {
            int n = 0;
            EVP_CipherInit_ex(ctx, AesCbc(nk), nullptr, kKey.data(), kIv.data(), encrypt);
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
          });
      EVP_CIPHER_CTX_free(ctx);
    }
  }
}

void CompareWithMcrypt() {
  for (int nb : {4, 6, 8}) {
    const std::string algorithm = "rijndael-" + std::to_string(32 * nb);  // names the BLOCK size
    for (int nk : {4, 6, 8}) {
      for (bool encrypt : {true, false}) {
        Bytes data = Filled(kBig, 3);
        MCRYPT td = mcrypt_module_open(const_cast<char*>(algorithm.c_str()), nullptr,
                                       const_cast<char*>("cbc"), nullptr);
        Bytes key = kKey, iv = kIv;
        CompareBothPaths(
            "mcrypt Nb" + std::to_string(nb) + " Nk" + std::to_string(nk) +
                (encrypt ? " enc" : " dec"),
            nb, nk, encrypt,
            [&] {
              mcrypt_generic_init(td, key.data(), 4 * nk, iv.data());
              if (encrypt)
                mcrypt_generic(td, data.data(), int(data.size()));
              else
                mdecrypt_generic(td, data.data(), int(data.size()));
              mcrypt_generic_deinit(td);
            },
            7);
        mcrypt_module_close(td);
      }
    }
  }
}

// Per call: the engine's MakeKey and one buffer, against OpenSSL EVP with a
// context made once and a new key set on every call.
void ComparePerCall() {
  for (int nk : {4, 8}) {
    for (std::size_t size : {std::size_t(16), std::size_t(64), std::size_t(1024)}) {
      CAES engine;
      Bytes data = Filled(size, 3), out(size + 16);
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      auto openssl = [&] {
        int n = 0;
        EVP_EncryptInit_ex(ctx, AesCbc(nk), nullptr, kKey.data(), kIv.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), int(size));
      };
      const auto hw = zel_bench::CompareMedians(
          EngineRun(engine, CipherPath::kAesni, 4, nk, true, data), openssl);
      const auto table = zel_bench::CompareMedians(
          EngineRun(engine, CipherPath::kTable, 4, nk, true, data), openssl);
      EVP_CIPHER_CTX_free(ctx);
      const double peer = (hw.b_seconds + table.b_seconds) / 2;
      std::printf("| AES-%d encrypt | %zu | %.0f | %.0f | %.0f | %.2f | %.2f |\n", 32 * nk, size,
                  hw.a_seconds * g_tsc_hz, table.a_seconds * g_tsc_hz, peer * g_tsc_hz, hw.ratio,
                  table.ratio);
    }
  }
}

// Welch's t of two sample sets, in the manner of dudect: per class the mean
// and variance (Welford), over all samples and over those below a few
// percentiles of the whole (cutting off the long tail of interrupts).
struct Moments {
  double n = 0, mean = 0, m2 = 0;
  void Add(double x) {
    n += 1;
    const double d = x - mean;
    mean += d / n;
    m2 += d * (x - mean);
  }
  double Variance() const { return n > 1 ? m2 / (n - 1) : 0; }
};

double WelchT(const Moments& a, const Moments& b) {
  const double se = std::sqrt(a.Variance() / a.n + b.Variance() / b.n);
  return se > 0 ? (a.mean - b.mean) / se : 0;
}

// MakeKey and a CBC pass over 64 bytes, AES-128 and 256-bit blocks with a
// 256-bit key, timed call by call; the class of each call (fixed key and
// data, or fresh random ones) drawn at random, inputs prepared beforehand.
void TimingLeak(long samples) {
  std::printf(
      "| path | case | samples | max abs t over crops | t (all samples) | verdict (abs t < 4.5) "
      "|\n|---|---|---|---|---|---|\n");
  for (CipherPath path : {CipherPath::kAesni, CipherPath::kTable}) {
    Select(path);
    for (const auto& [nb, nk] : {std::pair{4, 4}, std::pair{8, 8}}) {
      CAES engine;
      std::mt19937_64 rng(12345);
      const std::size_t block = 4 * std::size_t(nb), length = 64 / block * block;
      constexpr int kBatch = 4096;
      std::vector<Bytes> keys(kBatch, Bytes(32)), datas(kBatch, Bytes(length));
      std::vector<int> classes(kBatch);
      std::vector<double> times(static_cast<std::size_t>(samples));
      std::vector<int> labels(static_cast<std::size_t>(samples));
      const Bytes fixed_key = Filled(32, 9), fixed_data = Filled(length, 5);
      for (long done = 0; done < samples;) {
        for (int i = 0; i < kBatch; ++i) {
          classes[i] = int(rng() & 1);
          if (classes[i] == 0) {
            keys[i] = fixed_key;
            datas[i] = fixed_data;
          } else {
            for (auto& b : keys[i]) b = std::uint8_t(rng());
            for (auto& b : datas[i]) b = std::uint8_t(rng());
          }
        }
        for (int i = 0; i < kBatch && done < samples; ++i, ++done) {
          const std::uint64_t t0 = zel_bench::TscStart();
          engine.MakeKey(nb, nk, keys[i].data());
          engine.EncryptCBC(kIv.data(), datas[i].data(), std::uint32_t(length));
          const std::uint64_t t1 = zel_bench::TscStop();
          times[std::size_t(done)] = double(t1 - t0);
          labels[std::size_t(done)] = classes[i];
        }
      }
      std::vector<double> sorted = times;
      std::sort(sorted.begin(), sorted.end());
      double worst = 0, all = 0;
      for (double crop : {1.0, 0.99, 0.95, 0.9, 0.75, 0.5}) {
        const double limit = sorted[std::size_t(crop * double(sorted.size() - 1))];
        Moments m[2];
        for (std::size_t i = 0; i < times.size(); ++i)
          if (times[i] <= limit) m[labels[i]].Add(times[i]);
        const double t = WelchT(m[0], m[1]);
        if (crop == 1.0) all = t;
        worst = std::max(worst, std::fabs(t));
      }
      std::printf("| %s | Nb %d Nk %d, %zu bytes | %ld | %.2f | %.2f | %s |\n",
                  path == CipherPath::kAesni ? "hardware" : "table", nb, nk, length, samples, worst,
                  all, worst < 4.5 ? "no leak found" : "LEAK");
    }
  }
}

// OpenSSL's default (AES-NI) speed at 1 MiB, for dll_bench's ratios.
void OpenSslFigures() {
  for (int nk : {4, 6, 8})
    for (bool encrypt : {true, false}) {
      Bytes data = Filled(kBig, 3), out(kBig + 16);
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      const double s = zel_bench::MedianSecondsPerRun([&] {
        int n = 0;
        EVP_CipherInit_ex(ctx, AesCbc(nk), nullptr, kKey.data(), kIv.data(), encrypt);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
      });
      EVP_CIPHER_CTX_free(ctx);
      std::printf("openssl_%s_%d %.1f\n", encrypt ? "enc" : "dec", nk, double(kBig) / s / 1e6);
    }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  g_tsc_hz = zel_bench::TscHz();
  if (mode == "openssl" && argc > 2)
    CompareWithOpenSsl(argv[2]);
  else if (mode == "mcrypt")
    CompareWithMcrypt();
  else if (mode == "calls")
    ComparePerCall();
  else if (mode == "leak")
    TimingLeak(argc > 2 ? std::atol(argv[2]) : 1000000);
  else if (mode == "figures")
    OpenSslFigures();
  else if (mode == "tsc")
    std::printf("%.3f\n", g_tsc_hz / 1e9);
  else {
    std::fprintf(stderr,
                 "usage: native_bench openssl LABEL | mcrypt | calls | leak [N] | figures\n");
    return 2;
  }
  return 0;
}
