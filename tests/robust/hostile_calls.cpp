// Hostile calls through the real ZelLib.dll: argument sets drawn, with a
// fixed seed, from every class a host can produce, on the loading thread
// and on other threads at once. Every call is checked against a model of
// the documented check order; on every failure `data` must be unchanged,
// and every successful call must decrypt back (or, for decrypt, match the
// engine compiled into this program). The host surviving is the remaining
// invariant. Prints the calls made per class and outcome.
//
//   hostile_calls [SECONDS] [SEED]

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher/engine.h"
#include "tests/consumer/process_machine.h"
#include "tests/wine/zellib_host.h"

namespace {

using Call = zel_test::CipherCall;
constexpr std::size_t kPage = 4096;

Call g_encrypt, g_encryptKeys, g_decrypt;

// Pointer classes.
enum Kind {
  kValid,
  kNull,
  kUnmapped,
  kReadOnly,
  kNoAccess,
  kGuard,
  kShortByOne,     // the last byte is in the next, inaccessible page
  kUnterminated,   // key only: characters up to an inaccessible page
  kKeyBytesShort,  // key only: a short string whose 4*Nk bytes run out
  kLongKey,        // key only: 33 to 64 characters
  kOverlapIv,      // data only: data starts at the vector
  kOverlapKey,     // data only: data starts at the key
  kKinds
};
const char* const kKindNames[kKinds] = {"valid",          "null",         "unmapped",
                                        "read-only",      "no-access",    "guard page",
                                        "one byte short", "unterminated", "key bytes short",
                                        "long key",       "overlaps iv",  "overlaps key"};

const char* CodeName(DWORD code) {
  switch (code) {
    case 0:
      return "success";
    case ERR_BAD_LENGTH:
      return "ERR_BAD_LENGTH";
    case ERR_BAD_BLOCK_SIZE:
      return "ERR_BAD_BLOCK_SIZE";
    case ERR_BAD_KEY_SIZE:
      return "ERR_BAD_KEY_SIZE";
    case ERR_KEY_TOO_LONG:
      return "ERR_KEY_TOO_LONG";
    case ERR_BAD_CIPHER_LENGTH:
      return "ERR_BAD_CIPHER_LENGTH";
    case ERR_NOT_READABLE:
      return "ERR_NOT_READABLE";
    case ERR_NOT_WRITABLE:
      return "ERR_NOT_WRITABLE";
    case ERR_FATAL:
      return "ERR_FATAL";
    default:
      return "other";
  }
}

// One thread's memory: a read-write arena, and pages of each protection.
class Arena {
 public:
  Arena() {
    rw_ = Commit(16 * kPage, PAGE_READWRITE);
    read_only_ = Commit(kPage, PAGE_READWRITE);
    no_access_ = Commit(kPage, PAGE_NOACCESS);
    guard_ = Commit(kPage, PAGE_READWRITE);
    // A read-write page with an inaccessible page after it.
    edge_ =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(edge_, kPage, MEM_COMMIT, PAGE_READWRITE);
    // Reserved and never committed: nothing is mapped there, and nothing
    // else (another thread, a heap) can map it while the arena lives.
    unmapped_ =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, 16 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    std::memset(read_only_, 0, kPage);
    DWORD old;
    VirtualProtect(read_only_, kPage, PAGE_READONLY, &old);
  }
  // Every call may disarm the guard page; it is set again before each.
  void ArmGuard() {
    DWORD old;
    VirtualProtect(guard_, kPage, PAGE_READWRITE | PAGE_GUARD, &old);
  }
  unsigned char* rw() const { return rw_; }
  unsigned char* read_only() const { return read_only_; }
  unsigned char* no_access() const { return no_access_; }
  unsigned char* guard() const { return guard_; }
  unsigned char* edge_end() const { return edge_ + kPage; }  // first inaccessible byte
  unsigned char* unmapped() const { return unmapped_; }

 private:
  static unsigned char* Commit(std::size_t n, DWORD protect) {
    return static_cast<unsigned char*>(VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, protect));
  }
  unsigned char *rw_, *read_only_, *no_access_, *guard_, *edge_, *unmapped_;
};

struct Tally {
  std::mutex lock;
  long calls = 0, violations = 0, round_trips = 0;
  std::map<std::string, long> by_class;
  std::map<std::string, long> by_outcome;
  void Count(const std::string& k) { ++by_class[k]; }
};

int RandomSize(std::mt19937& rng) {
  static const int kBad[] = {0, 5, 7, 9, -4, 2, 16, 0x7fffffff, int(0x80000000u)};
  return rng() % 8 == 0 ? kBad[rng() % 9] : 4 + 2 * int(rng() % 3);
}

bool Valid(int words) {
  return words == 4 || words == 6 || words == 8;
}

class Generator {
 public:
  Generator(unsigned seed, Tally* tally) : rng_(seed), tally_(tally) {}

  void RunFor(DWORD milliseconds) {
    const DWORD end = GetTickCount() + milliseconds;
    while (GetTickCount() < end) OneCall();
  }

 private:
  void OneCall() {
    arena_.ArmGuard();
    const int which = int(rng_() % 3);
    const Call fn = which == 0 ? g_encrypt : which == 1 ? g_encryptKeys : g_decrypt;
    const int nb = RandomSize(rng_), nk = RandomSize(rng_);
    const int block = Valid(nb) ? 4 * nb : 16;

    // Lengths: whole blocks, zero, not whole blocks, or near 2^32.
    unsigned length;
    const char* length_class;
    switch (rng_() % 8) {
      case 0:
        length = 0;
        length_class = "length 0";
        break;
      case 1:
        length = unsigned(block * (1 + rng_() % 4) + 1 + rng_() % (block - 1));
        length_class = "length odd";
        break;
      case 2:
        length = 0xFFFFFFFFu / unsigned(block) * unsigned(block);
        length_class = "length near 2^32";
        break;
      default:
        length = unsigned(block * (1 + rng_() % 8));
        length_class = "length whole blocks";
        break;
    }

    // Layout in the read-write arena: key at 0, iv at 256, data at 1024.
    unsigned char* rw = arena_.rw();
    std::memset(rw, 0, 16 * kPage);
    for (std::size_t i = 1024; i < 16 * kPage; ++i) rw[i] = std::uint8_t(rng_());

    // The key.
    Kind key_kind = PickKind({kValid, kValid, kValid, kNull, kUnmapped, kReadOnly, kNoAccess,
                              kGuard, kUnterminated, kKeyBytesShort, kLongKey});
    unsigned char* key = rw;
    std::size_t key_chars = 1 + rng_() % 32;
    switch (key_kind) {
      case kValid:
        FillText(rw, key_chars);
        break;
      case kLongKey:
        key_chars = 33 + rng_() % 32;
        FillText(rw, key_chars);
        break;
      case kNull:
        key = nullptr;
        break;
      case kUnmapped:
        key = arena_.unmapped();
        break;
      case kReadOnly:
        key = arena_.read_only();
        key_chars = 0;
        break;  // a zero-filled page
      case kNoAccess:
        key = arena_.no_access();
        break;
      case kGuard:
        key = arena_.guard();
        break;
      case kUnterminated:
        key_chars = 1 + rng_() % 64;
        key = arena_.edge_end() - key_chars;
        for (std::size_t i = 0; i < key_chars; ++i) key[i] = 'u';
        break;
      case kKeyBytesShort:
        key_chars = 1 + rng_() % 2;
        key = arena_.edge_end() - (key_chars + 1);
        FillText(key, key_chars);
        break;
      default:
        break;
    }

    // The vector.
    Kind iv_kind = PickKind(
        {kValid, kValid, kValid, kNull, kUnmapped, kReadOnly, kNoAccess, kGuard, kShortByOne});
    const std::size_t iv_bytes = Valid(nb) ? std::size_t(4 * nb) : 32;
    unsigned char* iv = PlaceBuffer(iv_kind, rw + 256, iv_bytes);

    // The data.
    Kind data_kind = PickKind({kValid, kValid, kValid, kValid, kNull, kUnmapped, kReadOnly,
                               kNoAccess, kGuard, kShortByOne, kOverlapIv, kOverlapKey});
    unsigned char* data = rw + 1024;
    if (data_kind == kOverlapIv)
      data = iv_kind == kValid ? iv : rw + 1024;
    else if (data_kind == kOverlapKey)
      data = key_kind == kValid || key_kind == kLongKey ? key : rw + 1024;
    else
      data = PlaceBuffer(data_kind, rw + 1024, length);
    if ((data_kind == kOverlapIv && iv_kind != kValid) ||
        (data_kind == kOverlapKey && key_kind != kValid && key_kind != kLongKey))
      data_kind = kValid;
    if (data_kind == kShortByOne && (length == 0 || length > kPage)) {
      data_kind = kValid;  // no such buffer: the edge page holds one page
      data = rw + 1024;
    }

    const bool readable_data = data_kind == kValid || data_kind == kReadOnly ||
                               data_kind == kOverlapIv || data_kind == kOverlapKey;
    const bool big = length > 16 * kPage - 1024;
    std::vector<unsigned char> before;
    if (readable_data && !big) before.assign(data, data + length);

    const DWORD overlap =
        Valid(nb) && Valid(nk) ? OverlapCode(which, data, length, iv, nb, key, key_kind, nk) : 0;
    const DWORD expected =
        Expect(which, nb, nk, key_kind, key_chars, iv_kind, data_kind, length, big, overlap);
    SetLastError(0x0BADC0DE);
    const int result = fn(data, nb, nk, iv, reinterpret_cast<char*>(key), length);
    const DWORD code = GetLastError();

    bool ok = (result == 1) == (code == 0) && code == expected;
    if (ok && result == 0 && readable_data && !big)
      ok = std::memcmp(before.data(), data, length) == 0;  // data unchanged on failure
    bool round_trip = false;
    if (ok && result == 1 && data_kind == kValid) {
      ok = RoundTrips(which, data, nb, nk, iv, key, length, before);
      round_trip = true;
    }

    std::lock_guard<std::mutex> hold(tally_->lock);
    ++tally_->calls;
    tally_->round_trips += round_trip;
    tally_->Count(std::string("call ") + (which == 0   ? "encrypt"
                                          : which == 1 ? "encryptKeys"
                                                       : "decrypt"));
    tally_->Count(std::string("key ") + kKindNames[key_kind]);
    tally_->Count(std::string("iv ") + kKindNames[iv_kind]);
    tally_->Count(std::string("data ") + kKindNames[data_kind]);
    tally_->Count(length_class);
    tally_->Count(Valid(nb) ? "Nb valid" : "Nb invalid");
    tally_->Count(Valid(nk) ? "Nk valid" : "Nk invalid");
    ++tally_->by_outcome[CodeName(code)];
    if (!ok) {
      if (++tally_->violations <= 10)
        std::printf(
            "VIOLATION: call %d Nb %d Nk %d key %s (%zu) iv %s data %s length %u: got %d/%s, "
            "expected %s\n",
            which, nb, nk, kKindNames[key_kind], key_chars, kKindNames[iv_kind],
            kKindNames[data_kind], length, result, CodeName(code), CodeName(expected));
    }
  }

  // Whether two of the buffers overlap where the call writes one of them, by
  // their addresses (a range that would pass the end of memory ends there):
  // the data, the vector (written when encrypting), and the key, which
  // encryptKeys writes (4*Nk bytes) and the others read (its string and
  // zero, or its 4*Nk bytes, whichever is longer). Only asked of keys whose
  // string can be read.
  static bool Meet(const void* a, std::size_t a_bytes, const void* b, std::size_t b_bytes) {
    const std::uintptr_t a0 = reinterpret_cast<std::uintptr_t>(a);
    const std::uintptr_t b0 = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t a1 = a0 + a_bytes - 1 < a0 ? UINTPTR_MAX : a0 + a_bytes - 1;
    const std::uintptr_t b1 = b0 + b_bytes - 1 < b0 ? UINTPTR_MAX : b0 + b_bytes - 1;
    return a_bytes != 0 && b_bytes != 0 && a0 <= b1 && b0 <= a1;
  }
  static DWORD OverlapCode(int which, const unsigned char* data, unsigned length,
                           const unsigned char* iv, int nb, const unsigned char* key, Kind key_kind,
                           int nk) {
    if (key_kind != kValid && key_kind != kLongKey && key_kind != kReadOnly &&
        key_kind != kKeyBytesShort)
      return 0;  // the key string faults first
    std::size_t key_bytes = std::size_t(4 * nk);
    if (which != 1)
      key_bytes = std::max(key_bytes, std::strlen(reinterpret_cast<const char*>(key)) + 1);
    const DWORD key_code = which == 1 ? ERR_FATAL : ERR_NOT_WRITABLE;
    if (Meet(data, length, key, key_bytes)) return key_code;
    if (Meet(data, length, iv, std::size_t(4 * nb))) return ERR_NOT_WRITABLE;
    if (which != 2 && Meet(iv, std::size_t(4 * nb), key, key_bytes)) return key_code;
    return 0;
  }

  // The documented order: sizes, the key as a string (a fault there is
  // ERR_FATAL), the length, overlapping buffers (`overlap`), the vector's
  // probes (encrypting), the random key written (encryptKeys: a fault if it
  // cannot be), the 4*Nk key bytes read, the data probes, the vector read
  // (decrypt: a fault if it cannot be).
  static DWORD Expect(int which, int nb, int nk, Kind key, std::size_t key_chars, Kind iv,
                      Kind data, unsigned length, bool big, DWORD overlap) {
    if (!Valid(nb)) return ERR_BAD_BLOCK_SIZE;
    if (!Valid(nk)) return ERR_BAD_KEY_SIZE;
    const bool key_string_faults = key == kNull || key == kUnmapped || key == kNoAccess ||
                                   key == kGuard || key == kUnterminated;
    if (key_string_faults) return ERR_FATAL;
    if (key_chars > 32) return ERR_KEY_TOO_LONG;
    if (length == 0) return ERR_BAD_LENGTH;
    if (length % unsigned(4 * nb) != 0) return which == 2 ? ERR_BAD_CIPHER_LENGTH : ERR_BAD_LENGTH;
    // Overlapping buffers, by their addresses alone, before anything is probed.
    if (overlap != 0) return overlap;
    const bool iv_unreadable =
        iv == kNull || iv == kUnmapped || iv == kNoAccess || iv == kGuard || iv == kShortByOne;
    if (which != 2) {
      if (iv_unreadable) return ERR_NOT_READABLE;
      if (iv == kReadOnly) return ERR_NOT_WRITABLE;
      if (which == 1 && (key == kReadOnly || key == kKeyBytesShort)) return ERR_FATAL;
    }
    if (key == kKeyBytesShort) return ERR_FATAL;
    const bool data_unreadable = big || data == kNull || data == kUnmapped || data == kNoAccess ||
                                 data == kGuard || data == kShortByOne;
    if (data_unreadable) return ERR_NOT_READABLE;
    if (data == kReadOnly) return ERR_NOT_WRITABLE;
    if (which == 2 && iv_unreadable) return ERR_FATAL;
    return 0;
  }

  bool RoundTrips(int which, unsigned char* data, int nb, int nk, unsigned char* iv,
                  unsigned char* key, unsigned length, const std::vector<unsigned char>& plain) {
    std::vector<unsigned char> k(key, key + 4 * nk);
    k.push_back(0);
    std::vector<unsigned char> v(iv, iv + 4 * nb);
    if (which == 2) {  // decrypt: the engine, encrypting the result, must give the input back
      CAES engine;
      std::vector<unsigned char> again(data, data + length);
      engine.MakeKey(nb, nk, k.data());
      engine.EncryptCBC(v.data(), again.data(), length);
      return std::memcmp(again.data(), plain.data(), length) == 0;
    }
    if (g_decrypt(data, nb, nk, v.data(), reinterpret_cast<char*>(k.data()), length) != 1)
      return false;
    return std::memcmp(data, plain.data(), length) == 0;
  }

  Kind PickKind(std::initializer_list<Kind> kinds) {
    return *(kinds.begin() + rng_() % kinds.size());
  }

  void FillText(unsigned char* p, std::size_t chars) {
    for (std::size_t i = 0; i < chars; ++i) p[i] = std::uint8_t('!' + rng_() % 90);
    p[chars] = 0;
  }

  // A buffer of `bytes` of the given class. (Vector and data may both sit
  // at the edge page; whichever is checked first fails first.)
  unsigned char* PlaceBuffer(Kind kind, unsigned char* valid, std::size_t bytes) {
    switch (kind) {
      case kNull:
        return nullptr;
      case kUnmapped:
        return arena_.unmapped();
      case kReadOnly:
        return arena_.read_only();
      case kNoAccess:
        return arena_.no_access();
      case kGuard:
        return arena_.guard();
      case kShortByOne:
        return arena_.edge_end() - (bytes - 1);
      default:
        return valid;
    }
  }

  std::mt19937 rng_;
  Tally* tally_;
  Arena arena_;
};

}  // namespace

int main(int argc, char** argv) {
  const DWORD seconds = argc > 1 ? DWORD(std::atoi(argv[1])) : 10;
  const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 20261220u;
  if (!ZelProcessIsOfBuildMachine()) {
    std::printf("not a process of the build's architecture, " ZEL_BUILD_MACHINE_NAME "\n");
    return 2;
  }
  const zel_test::Module dll("ZelLib.dll");
  if (!dll.loaded()) return 2;
  g_encrypt = dll.encrypt;
  g_encryptKeys = dll.encryptKeys;
  g_decrypt = dll.decrypt;

  Tally tally;
  std::vector<std::thread> others;
  for (unsigned t = 1; t <= 2; ++t)
    others.emplace_back([&, t] { Generator(seed + t, &tally).RunFor(seconds * 1000); });
  Generator(seed, &tally).RunFor(seconds * 1000);  // the loading thread
  for (auto& t : others) t.join();

  std::printf("hostile calls: %ld on 3 threads (seed %u, %lu s), %ld round trips checked\n",
              tally.calls, seed, seconds, tally.round_trips);
  for (const auto& [name, n] : tally.by_class) std::printf("  %-26s %ld\n", name.c_str(), n);
  std::printf("outcomes:\n");
  for (const auto& [name, n] : tally.by_outcome) std::printf("  %-26s %ld\n", name.c_str(), n);
  std::printf("%ld passed, %ld failed\n", tally.calls - tally.violations, tally.violations);
  return tally.violations == 0 ? 0 : 1;
}
