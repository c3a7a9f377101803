// The vector-permute tier against the table path: 1 MiB CBC in place, the
// nine sizes, both directions, the SSSE3 and the SSE4.1 form, in one
// process; natively also OpenSSL's EVP AES-CBC with whatever
// OPENSSL_ia32cap the process was started with (AES-NI masked: its SSSE3
// code). Each contender's call is the schedule and the buffer. One row per
// case for bench/aggregate.py (table "vperm"), gated by the canary
// (timing.h). Built natively and for both Windows architectures (run under
// Wine, without OpenSSL).
//
//   vperm_bench               every row (ZELLIB_BENCH_ONLY selects some)
//
// The timing-leak check of every tier is bench/leak_check.cpp's.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if ZELLIB_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

#include "bench/timing.h"
#include "cipher/cipher_path.h"
#include "cipher/engine.h"
#include "cipher/vperm.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zel_bench::Filled;

constexpr std::size_t kBig = zel_bench::kMebibyteOfBlocks;

const Bytes kKey = Filled(32, 1), kIv = Filled(32, 2);

using CbcFunction = void (*)(int, int, const std::uint32_t*, const std::uint32_t*,
                             const std::uint8_t*, std::uint8_t*, std::uint32_t);

struct Form {
  const char* name;
  CbcFunction encrypt, decrypt;
};

zel_bench::Batch TablePath(CAES& engine, int nb, int nk, bool encrypt, Bytes& data) {
  return zel_bench::Runs([&engine, nb, nk, encrypt, &data] {
    engine.MakeKey(nb, nk, kKey.data());
    const std::uint32_t n = std::uint32_t(data.size());
    encrypt ? engine.EncryptCBC(kIv.data(), data.data(), n)
            : engine.DecryptCBC(kIv.data(), data.data(), n);
  });
}

zel_bench::Batch Vperm(const Form& form, int nb, int nk, bool encrypt, Bytes& data) {
  return zel_bench::Runs([form, nb, nk, encrypt, &data] {
    std::uint32_t enc[120], dec[120];
    const int nr = (nb > nk ? nb : nk) + 6;
    zel::vperm::MakeSchedules(nb, nk, nr, kKey.data(), enc, dec);
    (encrypt ? form.encrypt : form.decrypt)(nb, nr, enc, dec, kIv.data(), data.data(),
                                            std::uint32_t(data.size()));
  });
}

#if ZELLIB_BENCH_OPENSSL
const EVP_CIPHER* AesCbc(int nk) {
  return nk == 4 ? EVP_aes_128_cbc() : nk == 6 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}
#endif

void Compare(int nb, int nk, bool encrypt) {
  const std::string what = "Nb " + std::to_string(nb) + " Nk " + std::to_string(nk) +
                           (encrypt ? " encrypt" : " decrypt");
  if (!zel_bench::Wanted(what)) return;
  std::vector<Form> forms = {{"ssse3", zel::vperm::EncryptCbc, zel::vperm::DecryptCbc}};
  if (zel::vperm::ProcessorHasSse41())
    forms.push_back({"sse41", zel::vperm::EncryptCbcSse41, zel::vperm::DecryptCbcSse41});
  CAES engine;
  Bytes data = Filled(kBig, 3);
  std::vector<zel_bench::Batch> contenders = {TablePath(engine, nb, nk, encrypt, data)};
  for (const Form& f : forms) contenders.push_back(Vperm(f, nb, nk, encrypt, data));
#if ZELLIB_BENCH_OPENSSL
  Bytes out(kBig + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const bool openssl = nb == 4;
  if (openssl)
    contenders.push_back(zel_bench::Runs([&] {
      int n = 0;
      EVP_CipherInit_ex(ctx, AesCbc(nk), nullptr, kKey.data(), kIv.data(), encrypt);
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
    }));
#else
  const bool openssl = false;
#endif
  const auto s = zel_bench::Contest(contenders);
  zel_bench::Row row("vperm");
  row.Text("case", what).Number("table path MB/s", double(kBig) / s.Seconds(0) / 1e6, 0);
  // Time over the table path's: Ratio(i, j) is j's time over i's.
  for (std::size_t f = 0; f < forms.size(); ++f)
    row.Number(std::string(forms[f].name) + " / table", s.Ratio(0, 1 + f), 2);
  if (forms.size() == 1) row.Text("sse41 / table", "-");
  if (openssl) {
    const std::size_t peer = 1 + forms.size();
    for (std::size_t f = 0; f < forms.size(); ++f)
      row.Number(std::string(forms[f].name) + " / OpenSSL", s.Ratio(peer, 1 + f), 2);
  }
  row.Rounds(s).Print();
#if ZELLIB_BENCH_OPENSSL
  EVP_CIPHER_CTX_free(ctx);
#endif
}

}  // namespace

int main(int argc, char**) {
  if (!zel::vperm::ProcessorHasSsse3()) {
    std::fprintf(stderr, "no SSSE3 on this processor\n");
    return 1;
  }
  if (!zel::SelectCipherPath(zel::CipherPath::kTable)) return 1;
  if (argc > 1) {
    std::fprintf(stderr, "usage: vperm_bench\n");
    return 2;
  }
  zel_bench::WarmUp();
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (bool encrypt : {true, false}) Compare(nb, nk, encrypt);
  return 0;
}
