// ZelLib.dll called from N threads at once under Wine, as a server on a
// thread pool calls it: each thread decrypts (or encrypts) buffers of its own
// with AES-256 for a fixed time, all threads started together. Per size and
// N: the calls per second of all threads together, that rate over the rate
// of one thread (in the same process), and the fairness (the fewest calls
// any thread made over the most). VirtualQuery, the one system call of a
// small decrypt, is timed the same way alone: it bounds how far small calls
// can scale here. Every thread checks a round trip of its own buffer after
// the timed loop, and the process a known-answer vector first. Rows for
// bench/aggregate.py (table "threads").
//
//   dll_threads_bench [SECONDS_PER_POINT [DLL]]
//
// DLL is the module to load (ZelLib.dll unless named: tools/bench names the
// baseline build's too).
// ZELLIB_BENCH_THREADS lists the thread counts (default "1,2,4,8");
// ZELLIB_BENCH_ONLY selects rows by name as in timing.h.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/ZelLib.h"
#include "bench/timing.h"

namespace {

using Call = int(__stdcall*)(unsigned char*, int, int, unsigned char*, char*, unsigned int);

char g_key[33] = "0123456789abcdef0123456789abcdef";

std::vector<int> ThreadCounts() {
  const char* list = std::getenv("ZELLIB_BENCH_THREADS");
  std::string text = list != nullptr && *list != 0 ? list : "1,2,4,8";
  std::vector<int> counts;
  for (std::size_t at = 0; at < text.size();) {
    const int n = std::atoi(text.c_str() + at);
    if (n > 0) counts.push_back(n);
    const std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return counts;
}

// What one thread does in a loop: one call, or one VirtualQuery.
struct Work {
  Call call;  // null: VirtualQuery alone
  unsigned bytes;
};

// One thread's buffers; false when its round trip after the timed loop did
// not restore them.
bool RoundTripHolds(const Work& w, Call encrypt, Call decrypt, unsigned seed) {
  std::vector<unsigned char> plain(w.bytes), data(w.bytes);
  for (unsigned i = 0; i < w.bytes; ++i) plain[i] = data[i] = std::uint8_t(seed * 31 + i);
  unsigned char iv[16];
  return encrypt(data.data(), 4, 8, iv, g_key, w.bytes) == 1 &&
         decrypt(data.data(), 4, 8, iv, g_key, w.bytes) == 1 && data == plain;
}

struct Point {
  double calls_per_second = 0;
  double fairness = 0;
  bool sound = true;
};

// `threads` threads doing `w` for `seconds`, started together.
Point Measure(const Work& w, int threads, double seconds, Call encrypt, Call decrypt) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<long> counts(std::size_t(threads), 0);
  std::vector<char> sound(std::size_t(threads), 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<unsigned char> data(w.bytes, std::uint8_t(t));
      unsigned char iv[16] = {};
      MEMORY_BASIC_INFORMATION info;
      ++ready;
      while (!go.load()) std::this_thread::yield();
      long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (w.call != nullptr)
          w.call(data.data(), 4, 8, iv, g_key, w.bytes);
        else
          VirtualQuery(data.data(), &info, sizeof info);
        ++n;
      }
      counts[std::size_t(t)] = n;
      if (w.call != nullptr)
        sound[std::size_t(t)] = RoundTripHolds(w, encrypt, decrypt, unsigned(t));
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const double t0 = zel_bench::Seconds();
  go = true;
  Sleep(DWORD(seconds * 1000));
  stop = true;
  const double elapsed = zel_bench::Seconds() - t0;
  for (auto& t : pool) t.join();
  Point p;
  long total = 0, fewest = counts[0], most = counts[0];
  for (long c : counts) {
    total += c;
    fewest = std::min(fewest, c);
    most = std::max(most, c);
  }
  p.calls_per_second = double(total) / elapsed;
  p.fairness = most > 0 ? double(fewest) / double(most) : 0;
  for (char s : sound) p.sound = p.sound && s != 0;
  return p;
}

// SP 800-38A F.2.6 (CBC-AES256.Decrypt), the first block; its key has no
// zero byte, so it passes as the key string.
bool KnownAnswerHolds(Call decrypt) {
  const unsigned char key[33] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                 0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                 0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4, 0};
  unsigned char iv[16];
  for (int i = 0; i < 16; ++i) iv[i] = std::uint8_t(i);
  unsigned char block[16] = {0xf5, 0x8c, 0x4c, 0x04, 0xd6, 0xe5, 0xf1, 0xba,
                             0x77, 0x9e, 0xab, 0xfb, 0x5f, 0x7b, 0xfb, 0xd6};
  const unsigned char plain[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                   0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
  char key_string[33];
  std::memcpy(key_string, key, sizeof key);
  return decrypt(block, 4, 8, iv, key_string, 16) == 1 && std::memcmp(block, plain, 16) == 0;
}

void Row(const std::string& dll, const char* call, unsigned bytes, int threads, const Point& p,
         const Point& one) {
  zel_bench::Row row("threads");
  row.Text("DLL", dll)
      .Text("call", call)
      .Text("bytes", std::to_string(bytes))
      .Text("threads", std::to_string(threads));
  if (bytes >= 4096)
    row.Number("MB/s", p.calls_per_second * bytes / 1e6, 0);
  else
    row.Number("M calls/s", p.calls_per_second / 1e6, 3);
  row.Number("over 1 thread", p.calls_per_second / one.calls_per_second, 2)
      .Number("fairness", p.fairness, 2)
      .Number("round trips wrong", p.sound ? 0 : 1, 0)
      .Print();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 2 ? argv[2] : "ZelLib.dll";
  HMODULE dll = LoadLibraryA(name.c_str());
  if (dll == nullptr) return 1;
  auto resolve = [dll](const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  };
  const Call encrypt = resolve("encrypt"), decrypt = resolve("decrypt");
  if (!KnownAnswerHolds(decrypt)) {
    std::printf("SP 800-38A F.2.6: the DLL's decrypt disagrees\n");
    return 1;
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.5;
  const std::vector<int> counts = ThreadCounts();
  struct Case {
    const char* name;
    Work work;
  };
  const Case cases[] = {
      {"decrypt", {decrypt, 16}},       {"encrypt", {encrypt, 16}},
      {"decrypt", {decrypt, 4096}},     {"decrypt", {decrypt, 1u << 20}},
      {"encrypt", {encrypt, 1u << 20}}, {"VirtualQuery alone", {nullptr, 16}},
  };
  int wrong = 0;
  for (const Case& c : cases) {
    if (!zel_bench::Wanted(std::string("threads ") + c.name + " " + std::to_string(c.work.bytes)))
      continue;
    Point one;
    for (int n : counts) {
      const Point p = Measure(c.work, n, seconds, encrypt, decrypt);
      if (n == counts.front()) one = p;
      wrong += !p.sound;
      Row(name, c.name, c.work.bytes, n, p, one);
    }
  }
  FreeLibrary(dll);
  return wrong == 0 ? 0 : 1;
}
