// The AES tiers side by side, natively, in one process: the
// aes-ni tier, the vaes-ymm and vaes-zmm tiers, and OpenSSL's EVP AES-CBC,
// each case's forms alternating pass by pass so that a slow spell of the
// shared machine hits them alike. Figures are TSC ticks per byte (or per
// call): the median of the passes, and the lowest and highest.
//
//   tier_bench throughput ROUNDS  1 MiB, the nine sizes, both directions
//   tier_bench memory ROUNDS      64 MiB AES-128 decrypt on each tier against a
//                                 plain in-place load-and-store pass
//   tier_bench calls ROUNDS       one 16- and one 64-byte call (MakeKey and
//                                 the buffer), per tier
//
// A tier the processor or system lacks is left out of its row.

#include <openssl/evp.h>
#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "cipher/cipher_path.h"
#include "cipher/engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zel::CipherPath;

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + seed);
  return b;
}

const Bytes kKey = Filled(32, 1), kIv = Filled(32, 2);

std::uint64_t Ticks() {
  _mm_lfence();
  const std::uint64_t t = __rdtsc();
  _mm_lfence();
  return t;
}

struct Form {
  std::string name;
  std::function<void()> run;
};

struct Figure {
  double median, low, high;
};

// Every form once per round, in turn; per form the ticks of each run.
std::vector<Figure> Alternate(const std::vector<Form>& forms, int rounds, double per) {
  std::vector<std::vector<double>> ticks(forms.size());
  for (const Form& f : forms) f.run();  // warm: pages, caches, the engine
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const std::uint64_t t0 = Ticks();
      forms[i].run();
      ticks[i].push_back(double(Ticks() - t0) / per);
    }
  std::vector<Figure> out;
  for (auto& t : ticks) {
    std::sort(t.begin(), t.end());
    out.push_back({t[t.size() / 2], t.front(), t.back()});
  }
  return out;
}

const CipherPath kTiers[] = {CipherPath::kAesni, CipherPath::kVaesYmm, CipherPath::kVaesZmm};

std::vector<CipherPath> TiersHere() {
  std::vector<CipherPath> tiers;
  for (CipherPath p : kTiers)
    if (zel::ProcessorHasPath(p)) tiers.push_back(p);
  return tiers;
}

Form EngineForm(CAES& engine, CipherPath path, int nb, int nk, bool encrypt, Bytes& data) {
  return {zel::CipherPathName(path), [&engine, path, nb, nk, encrypt, &data] {
            zel::SelectCipherPath(path);
            engine.MakeKey(nb, nk, kKey.data());
            const std::uint32_t n = std::uint32_t(data.size());
            encrypt ? engine.EncryptCBC(kIv.data(), data.data(), n)
                    : engine.DecryptCBC(kIv.data(), data.data(), n);
          }};
}

const EVP_CIPHER* AesCbc(int nk) {
  return nk == 4 ? EVP_aes_128_cbc() : nk == 6 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

std::string Cell(const Figure& f, int digits) {
  char s[96];
  std::snprintf(s, sizeof s, "%.*f (%.*f-%.*f)", digits, f.median, digits, f.low, digits, f.high);
  return s;
}

void PrintHeader(const char* first, bool openssl) {
  std::printf("| %s |", first);
  for (CipherPath p : TiersHere()) std::printf(" %s |", zel::CipherPathName(p));
  if (openssl) std::printf(" OpenSSL EVP |");
  for (CipherPath p : TiersHere())
    if (p != CipherPath::kAesni) std::printf(" %s / aes-ni |", zel::CipherPathName(p));
  if (openssl)
    for (CipherPath p : TiersHere())
      if (p != CipherPath::kAesni) std::printf(" %s / OpenSSL |", zel::CipherPathName(p));
  std::printf("\n|---|");
  const std::size_t n = TiersHere().size();
  const std::size_t columns = n + (openssl ? 1 : 0) + (n - 1) * (openssl ? 2 : 1);
  for (std::size_t i = 0; i < columns; ++i) std::printf("---|");
  std::printf("\n");
}

// Speed-ups are ratios of the medians (how many times faster the tier is).
void PrintRow(const std::string& what, const std::vector<Figure>& f, bool openssl, int digits) {
  std::printf("| %s |", what.c_str());
  for (const Figure& x : f) std::printf(" %s |", Cell(x, digits).c_str());
  const std::size_t tiers = TiersHere().size();
  for (std::size_t i = 1; i < tiers; ++i) std::printf(" %.2f |", f[0].median / f[i].median);
  if (openssl)
    for (std::size_t i = 1; i < tiers; ++i) std::printf(" %.2f |", f[tiers].median / f[i].median);
  std::printf("\n");
}

void Throughput(int rounds) {
  constexpr std::size_t kBytes = (1 << 20) / 96 * 96;
  PrintHeader("1 MiB, ticks/B", true);
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (bool encrypt : {true, false}) {
        CAES engine;
        Bytes data = Filled(kBytes, 3), out(kBytes + 16);
        std::vector<Form> forms;
        for (CipherPath p : TiersHere())
          forms.push_back(EngineForm(engine, p, nb, nk, encrypt, data));
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (nb == 4)
          forms.push_back({"openssl", [&] {
                             int n = 0;
                             EVP_CipherInit_ex(ctx, AesCbc(nk), nullptr, kKey.data(), kIv.data(),
                                               encrypt);
                             EVP_CIPHER_CTX_set_padding(ctx, 0);
                             EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
                           }});
        const auto f = Alternate(forms, rounds, double(kBytes));
        char what[64];
        std::snprintf(what, sizeof what, "Nb %d Nk %d %s", nb, nk, encrypt ? "encrypt" : "decrypt");
        if (nb == 4) {
          PrintRow(what, f, true, 3);
        } else {
          std::vector<Figure> g = f;
          g.push_back({0, 0, 0});
          std::printf("| %s |", what);
          for (std::size_t i = 0; i < f.size(); ++i) std::printf(" %s |", Cell(f[i], 3).c_str());
          std::printf(" - |");
          for (std::size_t i = 1; i < f.size(); ++i)
            std::printf(" %.2f |", f[0].median / f[i].median);
          for (std::size_t i = 1; i < f.size(); ++i) std::printf(" - |");
          std::printf("\n");
        }
        EVP_CIPHER_CTX_free(ctx);
      }
}

// An in-place pass that loads and stores every word, as fast as one core
// moves the buffer through memory; the barrier keeps each store.
__attribute__((noinline)) void LoadStorePass(std::uint8_t* p, std::size_t n) {
  auto* w = reinterpret_cast<std::uint64_t*>(p);
  for (std::size_t i = 0; i < n / 8; i += 4) {
    std::uint64_t a = w[i], b = w[i + 1], c = w[i + 2], d = w[i + 3];
    __asm__("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
    w[i] = a;
    w[i + 1] = b;
    w[i + 2] = c;
    w[i + 3] = d;
  }
}

void Memory(int rounds) {
  constexpr std::size_t kBytes = std::size_t(64) << 20;
  Bytes data = Filled(kBytes, 3);
  CAES engine;
  std::vector<Form> forms;
  for (CipherPath p : TiersHere()) forms.push_back(EngineForm(engine, p, 4, 4, false, data));
  forms.push_back({"load-and-store pass", [&] { LoadStorePass(data.data(), data.size()); }});
  const auto f = Alternate(forms, rounds, double(kBytes));
  std::printf("| 64 MiB AES-128 decrypt, ticks/B |");
  for (const Form& x : forms) std::printf(" %s |", x.name.c_str());
  std::printf(" zmm / pass |\n|---|");
  for (std::size_t i = 0; i <= forms.size(); ++i) std::printf("---|");
  std::printf("\n| median (low-high) |");
  for (const Figure& x : f) std::printf(" %s |", Cell(x, 3).c_str());
  std::printf(" %.2f |\n", f[f.size() - 2].median / f.back().median);
}

// `form` run `times` times over: one sample of many calls, where one call
// is too short for the time-stamp counter (it steps by 26 ticks in this
// virtual machine).
Form Repeated(Form form, int times) {
  return {form.name, [run = form.run, times] {
            for (int i = 0; i < times; ++i) run();
          }};
}

void Calls(int rounds) {
  constexpr int kCallsPerSample = 100;
  std::printf("| one call, ticks per call (samples of %d calls) |", kCallsPerSample);
  for (CipherPath p : TiersHere()) std::printf(" %s |", zel::CipherPathName(p));
  std::printf("\n|---|");
  for (std::size_t i = 0; i < TiersHere().size(); ++i) std::printf("---|");
  std::printf("\n");
  for (int nk : {4, 8})
    for (std::size_t bytes : {std::size_t(16), std::size_t(64)})
      for (bool encrypt : {true, false}) {
        CAES engine;
        Bytes data = Filled(bytes, 3);
        std::vector<Form> forms;
        for (CipherPath p : TiersHere())
          forms.push_back(Repeated(EngineForm(engine, p, 4, nk, encrypt, data), kCallsPerSample));
        const auto f = Alternate(forms, rounds, double(kCallsPerSample));
        std::printf("| AES-%d %s %zu B |", 32 * nk, encrypt ? "encrypt" : "decrypt", bytes);
        for (const Figure& x : f) std::printf(" %s |", Cell(x, 0).c_str());
        std::printf("\n");
      }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const long n = argc > 2 ? std::atol(argv[2]) : 0;
  if (mode == "throughput" && n > 0)
    Throughput(int(n));
  else if (mode == "memory" && n > 0)
    Memory(int(n));
  else if (mode == "calls" && n > 0)
    Calls(int(n));
  else {
    std::fprintf(stderr, "usage: tier_bench throughput|memory|calls ROUNDS\n");
    return 2;
  }
  return 0;
}
