// Engine throughput and per-call cost against its peers, natively, in one
// process, on a tier of the engine and on the table path: OpenSSL's EVP
// AES-CBC (with whatever OPENSSL_ia32cap this process was started with) and
// libmcrypt's Rijndael for all nine block/key sizes; and every tier against
// the table path. The comparisons print rows for bench/aggregate.py (one
// process is one sample; tools/bench runs several and prints the median and
// the range); each is gated by a canary between its batches (timing.h).
//
//   native_bench openssl LABEL [TIER]  the tier (aes-ni unless named) and
//                               the table path vs OpenSSL, 1 MiB (LABEL
//                               names the OpenSSL configuration)
//   native_bench mcrypt [TIER]  the tier and the table path vs libmcrypt,
//                               all nine sizes, 1 MiB
//   native_bench tiers          every tier this processor has against the
//                               table path, all nine sizes, 1 MiB: time over
//                               the table path's
//   native_bench calls          per-call cost, 16 B / 64 B / 1 KiB: the engine's
//                               MakeKey and one buffer vs OpenSSL EVP (the
//                               cipher set per call, or the context set up
//                               once) and the low-level AES calls, each with
//                               a new key and vector per call
//   native_bench canary [S]     the canary against libmcrypt over S seconds:
//                               does it drop when the peer slows?
//   native_bench figures [PREFIX]  OpenSSL's MB/s at 1 MiB, as
//                               "PREFIX_enc_NK MB/s" lines (PREFIX openssl
//                               unless named), and libmcrypt's for 256-bit
//                               blocks, for dll_bench

#include <mcrypt.h>
#include <openssl/aes.h>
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
#include "tests/engine/engine_access.h"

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

// The tier compared with the peers (openssl and mcrypt modes).
CipherPath g_tier = CipherPath::kAesni;

void Select(CipherPath path) {
  if (!zel::SelectCipherPath(path)) {
    std::fprintf(stderr, "this processor has no %s tier\n", zel::CipherPathName(path));
    std::exit(1);
  }
}

// The tier named `name`; exits when there is none.
CipherPath TierNamed(const char* name) {
  for (CipherPath p : zel::kCipherPaths)
    if (std::strcmp(name, zel::CipherPathName(p)) == 0) return p;
  std::fprintf(stderr, "no tier named %s\n", name);
  std::exit(2);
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

// One libmcrypt CBC pass over `data` with this key size and vector.
void McryptPass(MCRYPT td, Bytes& key, Bytes& iv, int nk, bool encrypt, Bytes& data) {
  mcrypt_generic_init(td, key.data(), 4 * nk, iv.data());
  if (encrypt)
    mcrypt_generic(td, data.data(), int(data.size()));
  else
    mdecrypt_generic(td, data.data(), int(data.size()));
  mcrypt_generic_deinit(td);
}

const EVP_CIPHER* AesCbc(int nk) {
  return nk == 4 ? EVP_aes_128_cbc() : nk == 6 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// One row: the tier, the table path and the peer, one batch of each per
// round, gated by the canary (timing.h); the peer's MB/s and both ratios
// from the same kept rounds.
template <class Peer>
void CompareBothPaths(const std::string& table, const std::string& what, int nb, int nk,
                      bool encrypt, Peer&& peer) {
  if (!zel_bench::Wanted(what)) return;
  CAES engine;
  Bytes data = Filled(kBig, 3);
  const auto s = zel_bench::Contest(
      {zel_bench::Runs(EngineRun(engine, g_tier, nb, nk, encrypt, data)),
       zel_bench::Runs(EngineRun(engine, CipherPath::kTable, nb, nk, encrypt, data)),
       zel_bench::Runs(peer)});
  auto mbs = [&](double sec) { return double(kBig) / sec / 1e6; };
  auto cpb = [&](double sec) { return sec * g_tsc_hz / double(kBig); };
  zel_bench::Row(table)
      .Text("case", what)
      .Text("tier", zel::CipherPathName(g_tier))
      .Text("bytes", std::to_string(kBig))
      .Number("tier MB/s", mbs(s.Seconds(0)), 0)
      .Number("tier cycles/B", cpb(s.Seconds(0)), 2)
      .Number("table path MB/s", mbs(s.Seconds(1)), 0)
      .Number("table cycles/B", cpb(s.Seconds(1)), 2)
      .Number("peer MB/s", mbs(s.Seconds(2)), 0)
      .Number("peer cycles/B", cpb(s.Seconds(2)), 2)
      .Number("tier / peer", s.Ratio(0, 2), 2)
      .Number("table / peer", s.Ratio(1, 2), 2)
      .Rounds(s)
      .Print();
}

void CompareWithOpenSsl(const char* label) {
  for (int nk : {4, 6, 8}) {
    for (bool encrypt : {true, false}) {
      Bytes data = Filled(kBig, 3), out(kBig + 16);
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      CompareBothPaths(
          "openssl",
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
        CompareBothPaths("mcrypt",
                         "mcrypt Nb" + std::to_string(nb) + " Nk" + std::to_string(nk) +
                             (encrypt ? " enc" : " dec"),
                         nb, nk, encrypt, [&] { McryptPass(td, key, iv, nk, encrypt, data); });
        mcrypt_module_close(td);
      }
    }
  }
}

// Every tier this processor has and the table path, one batch of each per
// round: each tier's time over the table path's from the same kept rounds
// (below 1: faster than the table path).
void CompareTiers() {
  std::vector<CipherPath> tiers;
  for (CipherPath p : zel::kCipherPaths)
    if (p != CipherPath::kTable && zel::ProcessorHasPath(p)) tiers.push_back(p);
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (bool encrypt : {true, false}) {
        const std::string what =
            "Nb" + std::to_string(nb) + " Nk" + std::to_string(nk) + (encrypt ? " enc" : " dec");
        if (!zel_bench::Wanted(what)) continue;
        CAES engine;
        Bytes data = Filled(kBig, 3);
        std::vector<zel_bench::Batch> contenders{
            zel_bench::Runs(EngineRun(engine, CipherPath::kTable, nb, nk, encrypt, data))};
        for (CipherPath p : tiers)
          contenders.push_back(zel_bench::Runs(EngineRun(engine, p, nb, nk, encrypt, data)));
        const auto s = zel_bench::Contest(contenders);
        zel_bench::Row row("tiers");
        row.Text("case", what)
            .Text("bytes", std::to_string(kBig))
            .Number("table path MB/s", double(kBig) / s.Seconds(0) / 1e6, 0);
        for (std::size_t i = 0; i < tiers.size(); ++i)
          row.Number(std::string(zel::CipherPathName(tiers[i])) + " / table (time)",
                     s.Ratio(0, i + 1), 2);
        row.Rounds(s).Print();
      }
}

// Per call: the engine's MakeKey and one buffer, against three uses of
// OpenSSL with a new key and vector per call: EVP with the cipher and the
// padding set again on every call (a provider look-up in OpenSSL 3), EVP with
// the context set up once (EVP_EncryptInit_ex2 with no cipher: only the key
// and the vector), and the low-level AES_set_encrypt_key + AES_cbc_encrypt.
void ComparePerCall() {
  for (int nk : {4, 8}) {
    for (std::size_t size : {std::size_t(16), std::size_t(64), std::size_t(1024)}) {
      if (!zel_bench::Wanted("AES-" + std::to_string(32 * nk) + " encrypt " + std::to_string(size)))
        continue;
      CAES engine;
      Bytes data = Filled(size, 3), out(size + 16), iv = kIv;
      EVP_CIPHER_CTX* again = EVP_CIPHER_CTX_new();
      EVP_CIPHER_CTX* once = EVP_CIPHER_CTX_new();
      EVP_EncryptInit_ex2(once, AesCbc(nk), kKey.data(), kIv.data(), nullptr);
      EVP_CIPHER_CTX_set_padding(once, 0);
      auto evp_again = [&] {
        int n = 0;
        EVP_EncryptInit_ex(again, AesCbc(nk), nullptr, kKey.data(), kIv.data());
        EVP_CIPHER_CTX_set_padding(again, 0);
        EVP_EncryptUpdate(again, out.data(), &n, data.data(), int(size));
      };
      auto evp_once = [&] {
        int n = 0;
        EVP_EncryptInit_ex2(once, nullptr, kKey.data(), kIv.data(), nullptr);
        EVP_EncryptUpdate(once, out.data(), &n, data.data(), int(size));
      };
      auto low_level = [&] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        AES_KEY key;
        AES_set_encrypt_key(kKey.data(), 32 * nk, &key);
        std::copy(kIv.begin(), kIv.begin() + 16, iv.begin());
        AES_cbc_encrypt(data.data(), out.data(), size, &key, iv.data(), AES_ENCRYPT);
#pragma GCC diagnostic pop
      };
      const auto s = zel_bench::Contest(
          {zel_bench::Runs(EngineRun(engine, CipherPath::kAesni, 4, nk, true, data)),
           zel_bench::Runs(EngineRun(engine, CipherPath::kTable, 4, nk, true, data)),
           zel_bench::Runs(evp_again), zel_bench::Runs(evp_once), zel_bench::Runs(low_level)});
      EVP_CIPHER_CTX_free(again);
      EVP_CIPHER_CTX_free(once);
      auto ticks = [&](std::size_t i) { return s.Seconds(i) * g_tsc_hz; };
      zel_bench::Row("calls")
          .Text("case", "AES-" + std::to_string(32 * nk) + " encrypt")
          .Text("bytes", std::to_string(size))
          .Number("hardware path", ticks(0), 0)
          .Number("table path", ticks(1), 0)
          .Number("EVP, cipher set per call", ticks(2), 0)
          .Number("EVP, context set up once", ticks(3), 0)
          .Number("AES_set_encrypt_key + AES_cbc_encrypt", ticks(4), 0)
          .Number("EVP per call / hardware", s.Ratio(0, 2), 2)
          .Number("EVP once / hardware", s.Ratio(0, 3), 2)
          .Number("low-level / hardware", s.Ratio(0, 4), 2)
          .Number("EVP once / table", s.Ratio(1, 3), 2)
          .Rounds(s)
          .Print();
    }
  }
}

// The canary against what it guards: for `seconds`, rounds of the canary,
// the latency-bound chain, libmcrypt's rijndael-256 (256-bit blocks and key)
// and the engine's hardware path over 1 MiB, each speed as a fraction of its
// best in the run. Rounds in which the canary ran more than 5% below its
// best are set against the others: the peer must be slow in those and not in
// the others, or the canary does not see what slows the peer.
void CanaryProbe(double seconds) {
  zel_bench::Canary& canary = zel_bench::TheCanary();
  Bytes data = Filled(kBig, 3), key = kKey, iv = kIv;
  MCRYPT td = mcrypt_module_open(const_cast<char*>("rijndael-256"), nullptr,
                                 const_cast<char*>("cbc"), nullptr);
  CAES engine;
  auto aesni = EngineRun(engine, CipherPath::kAesni, 8, 8, true, data);
  struct Reading {
    double canary, chain, peer, aesni;
  };
  std::vector<Reading> readings;
  const double end = zel_bench::Seconds() + seconds;
  while (zel_bench::Seconds() < end) {
    Reading r{};
    r.canary = canary.Speed();
    r.chain = canary.ChainSpeed();
    double t0 = zel_bench::Seconds();
    mcrypt_generic_init(td, key.data(), 32, iv.data());
    mcrypt_generic(td, data.data(), int(data.size()));
    mcrypt_generic_deinit(td);
    r.peer = 1 / (zel_bench::Seconds() - t0);
    t0 = zel_bench::Seconds();
    for (int i = 0; i < 4; ++i) aesni();
    r.aesni = 1 / (zel_bench::Seconds() - t0);
    readings.push_back(r);
  }
  mcrypt_module_close(td);
  Reading best{};
  for (const Reading& r : readings) {
    best.canary = std::max(best.canary, r.canary);
    best.chain = std::max(best.chain, r.chain);
    best.peer = std::max(best.peer, r.peer);
    best.aesni = std::max(best.aesni, r.aesni);
  }
  struct Group {
    double n = 0, canary = 0, chain = 0, peer = 0, aesni = 0;
  } slow, steady;
  // A round is judged, as in a comparison, by the slower of the canary
  // readings before and after it.
  for (std::size_t i = 0; i + 1 < readings.size(); ++i) {
    Reading& r = readings[i];
    r.canary = std::min(r.canary, readings[i + 1].canary);
  }
  readings.pop_back();
  for (const Reading& r : readings) {
    Group& g = r.canary < 0.95 * best.canary ? slow : steady;
    g.n += 1;
    g.canary += r.canary / best.canary;
    g.chain += r.chain / best.chain;
    g.peer += r.peer / best.peer;
    g.aesni += r.aesni / best.aesni;
  }
  // The correlation of the peer's speed with each detector's, over all rounds.
  auto correlation = [&](double Reading::*x, double Reading::*y) {
    double mx = 0, my = 0;
    for (const Reading& r : readings) mx += r.*x, my += r.*y;
    mx /= double(readings.size());
    my /= double(readings.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (const Reading& r : readings) {
      sxy += (r.*x - mx) * (r.*y - my);
      sxx += (r.*x - mx) * (r.*x - mx);
      syy += (r.*y - my) * (r.*y - my);
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
  };
  std::printf(
      "| rounds | count | canary | dependent chain | libmcrypt rijndael-256 | engine, hardware "
      "path "
      "|\n|---|---|---|---|---|---|\n");
  for (const auto& [name, g] :
       {std::pair<const char*, Group>{"canary within 5% of its best", steady},
        std::pair<const char*, Group>{"canary more than 5% below", slow}}) {
    if (g.n == 0) {
      std::printf("| %s | 0 | - | - | - | - |\n", name);
      continue;
    }
    std::printf("| %s | %.0f | %.3f | %.3f | %.3f | %.3f |\n", name, g.n, g.canary / g.n,
                g.chain / g.n, g.peer / g.n, g.aesni / g.n);
  }
  std::printf(
      "\nspeeds as a fraction of each one's best in %.0f s; correlation with libmcrypt's speed "
      "over "
      "all rounds: canary %.2f, dependent chain %.2f, hardware path %.2f\n",
      seconds, correlation(&Reading::canary, &Reading::peer),
      correlation(&Reading::chain, &Reading::peer), correlation(&Reading::aesni, &Reading::peer));
}

// What an engine of its own costs each call in flight (the DLL keeps one per
// call in progress, made when none is free, api/engine_set.h): its size, of
// which the constant tables are, and the time to make one (every table
// computed) and wipe it, beside one small call's MakeKey and CBC pass on
// the hardware path.
void EngineCost() {
  Select(CipherPath::kAesni);
  const CAES probe;
  const CAESTestAccess view(probe);
  Bytes block = Filled(16, 4);
  CAES engine;
  const auto s =
      zel_bench::Contest({zel_bench::Runs([] { delete new CAES(); }), zel_bench::Runs([&] {
                            engine.MakeKey(4, 8, kKey.data());
                            engine.EncryptCBC(kIv.data(), block.data(), 16);
                          })});
  zel_bench::Row("engine")
      .Number("engine bytes", double(sizeof(CAES)), 0)
      .Number("constant tables bytes", double(view.constant_end() - view.constant_begin()), 0)
      .Number("make and wipe one, us", s.Seconds(0) * 1e6, 2)
      .Number("MakeKey and 16 bytes, us", s.Seconds(1) * 1e6, 3)
      .Number("make / call", s.Ratio(1, 0), 1)
      .Rounds(s)
      .Print();
}

// OpenSSL's speed at 1 MiB (with the OPENSSL_ia32cap this process was
// started with), as "PREFIX_enc_NK MB/s" lines, and libmcrypt's for 256-bit
// blocks, as "mcrypt_enc_8_NK MB/s": the peers of dll_bench's ratios.
void PeerFigures(const std::string& prefix) {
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
      std::printf("%s_%s_%d %.1f\n", prefix.c_str(), encrypt ? "enc" : "dec", nk,
                  double(kBig) / s / 1e6);
    }
  for (int nk : {4, 6, 8})
    for (bool encrypt : {true, false}) {
      Bytes data = Filled(kBig, 3), key = kKey, iv = kIv;
      MCRYPT td = mcrypt_module_open(const_cast<char*>("rijndael-256"), nullptr,
                                     const_cast<char*>("cbc"), nullptr);
      const double s =
          zel_bench::MedianSecondsPerRun([&] { McryptPass(td, key, iv, nk, encrypt, data); });
      mcrypt_module_close(td);
      std::printf("mcrypt_%s_8_%d %.1f\n", encrypt ? "enc" : "dec", nk, double(kBig) / s / 1e6);
    }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  g_tsc_hz = zel_bench::TscHz();
  if (mode != "tsc") zel_bench::WarmUp();
  if (mode == "openssl" && argc > 2) {
    if (argc > 3) g_tier = TierNamed(argv[3]);
    CompareWithOpenSsl(argv[2]);
  } else if (mode == "mcrypt") {
    if (argc > 2) g_tier = TierNamed(argv[2]);
    CompareWithMcrypt();
  } else if (mode == "tiers")
    CompareTiers();
  else if (mode == "calls")
    ComparePerCall();
  else if (mode == "figures")
    PeerFigures(argc > 2 ? argv[2] : "openssl");
  else if (mode == "engine")
    EngineCost();
  else if (mode == "canary")
    CanaryProbe(argc > 2 ? std::atof(argv[2]) : 30);
  else if (mode == "tsc")
    std::printf("%.3f\n", g_tsc_hz / 1e9);
  else {
    std::fprintf(stderr,
                 "usage: native_bench openssl LABEL [TIER] | mcrypt [TIER] | tiers | calls | "
                 "figures [PREFIX] | engine | canary [SECONDS]\n");
    return 2;
  }
  return 0;
}
