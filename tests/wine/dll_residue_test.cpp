// Nothing of a call outlives it: after encrypt, encryptKeys or decrypt has
// returned, or a host's frame further out has unwound it, neither the dead
// stack below the caller's stack pointer (down past the call's deepest
// frame) nor the vector registers hold any state a block passed through or
// any word of the call's key schedules. The words looked for come from the
// test's own reference cipher, in the byte orders in which the AES tiers
// also hold them. The byte-shuffle and bitsliced tiers hold states in forms
// of their own, so two checks do not depend on the form: no word the call
// wrote below its way back survives the burn, and a call that returns
// leaves every vector register zero, as the stub set them before it.

#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "api/call_stack.h"
#include "cipher/words.h"
#include "tests/host/host_seh.h"
#include "tests/host/on_demand_memory.h"
#include "tests/vectors/cbc_cases.h"
#include "tests/wine/page_thief.h"
#include "tests/wine/recorded_call.h"
#include "tests/wine/reference_rijndael.h"
#include "tests/wine/zellib_host.h"

namespace zel_test {

__attribute__((noinline)) void RecordCall(const RecordedCall& call, CallRecord* record) {
  // Deeper than the stub fills, so that every page it writes is committed.
  volatile std::uint8_t pages[kDeadStackBytes + 65536];
  for (std::size_t i = 0; i < sizeof pages; i += 4096) pages[i] = 0;
  zelRecordedCall(&call, record);
}

namespace {

using zel::kReturnedCallStackBytes;

constexpr std::uint32_t kFill = 0x5A17F00Du;

// How deep below the caller the exported call's own way back writes after
// its stack burn (its frame, the restored code, the fiber's mark), and, for
// a call a host frame unwound, how deep its frames above the guard reach
// (the unwind reads them on its way out; they hold the guard's report slots
// and the caller's saved registers): words written there are the call's way
// back, and are not looked at as leftovers. Measured: up to 1.4 KB in
// 32-bit code (Wine's last-error calls); in 64-bit code 536 bytes after a
// call that returned and 2.1 KB above an unwound call's guard.
constexpr std::size_t kReturnPathBytes = sizeof(void*) == 8 ? 2560 : 2048;

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

// A key string of 4 * nk random bytes, none of them zero, and its
// terminating zero.
Bytes RandomKeyString(std::mt19937& rng, int nk) {
  Bytes key = RandomBytes(rng, 4 * std::size_t(nk));
  for (auto& b : key) b = std::uint8_t(b | 1);
  key.push_back(0);
  return key;
}

std::string Name(int nb, int nk) {
  return "Nb " + std::to_string(nb) + " Nk " + std::to_string(nk);
}

// The 32-bit words a call must not leave behind, each with where it came from.
class SecretWords {
 public:
  void AddSchedules(const ReferenceRijndael& cipher) {
    const auto& f = cipher.forward_schedule();
    const auto& r = cipher.reverse_schedule();
    for (std::size_t i = 0; i < f.size(); ++i) Add(f[i], "forward schedule word " + Str(i));
    for (std::size_t i = 0; i < r.size(); ++i) Add(r[i], "reverse schedule word " + Str(i));
  }

  // A state as stored (word c is column c), and for 6- and 8-word blocks the
  // two 16-byte halves as the hardware path holds them just before each
  // half's AES round: rearranged so that the instruction's own 128-bit
  // (Inv)ShiftRows then gives Rijndael's wide one. Only columns of a half
  // made wholly of state bytes are looked for.
  void AddState(const State& s, bool inverse, const std::string& what) {
    for (int c = 0; c < s.nb; ++c) Add(zel::LoadWord(&s.bytes[4 * c]), what + " column " + Str(c));
    if (s.nb == 4) return;
    const auto offsets = ReferenceRijndael::RowOffsets(s.nb);
    for (int half = 0; half < 2; ++half) {
      for (int p = 0; p < 4; ++p) {
        std::uint8_t column[4];
        bool whole = true;
        for (int r = 0; r < 4; ++r) {
          const int j = inverse ? (p + r) % 4 : (p - r + 4) % 4;  // column after the instruction
          const int wide = 4 * half + j;
          if (wide >= s.nb) {
            whole = false;
            break;
          }
          const int from = inverse ? (wide - offsets[r] + s.nb) % s.nb : (wide + offsets[r]) % s.nb;
          column[r] = s.bytes[4 * from + r];
        }
        if (whole)
          Add(zel::LoadWord(column), what + " half " + Str(half) + " rearranged column " + Str(p));
      }
    }
  }

  const std::string* Find(std::uint32_t w) const {
    const auto it = words_.find(w);
    return it == words_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return words_.size(); }

 private:
  static std::string Str(std::size_t n) { return std::to_string(n); }
  void Add(std::uint32_t w, const std::string& what) {
    // A zero or pattern word says nothing: it is everywhere.
    if (w != 0 && w != kFill) words_.emplace(w, what);
  }
  std::unordered_map<std::uint32_t, std::string> words_;
};

// Where the call reached and what of the secrets it left.
struct Residue {
  std::size_t deepest = 0;       // bytes below the stack pointer of the deepest word written
  std::size_t deepest_kept = 0;  // the same, of the deepest word written and not zeroed
  std::vector<std::string> found;
  // Words the call wrote below its way back and that the burn did not reach,
  // secret or not: a burn too shallow for what the call wrote leaves them.
  std::size_t unburnt = 0;
  // Bytes of the vector and opmask registers that are not zero, secret or
  // not, where the call returned to the stub that zeroed them all.
  std::size_t registers_not_zero = 0;
};

// Every 4-byte-aligned word of the dead stack and of the registers: the
// stack pointer stays 4-byte aligned, and the compiler, the processor and the
// system store words and vectors on the stack at aligned offsets.
Residue Search(const CallRecord& record, const SecretWords& secrets,
               bool returned_to_the_stub = true) {
  Residue residue;
  // The stub zeroed every register before the call; the callee-kept ones
  // are restored, the others wiped. (A call the host's frame abandoned
  // returns through the host's own code, whose values the registers hold.)
  if (returned_to_the_stub) {
    for (const auto& x : record.xmm)
      for (std::uint8_t b : x) residue.registers_not_zero += b != 0;
    for (const auto& v : record.vector)
      for (std::uint8_t b : v) residue.registers_not_zero += b != 0;
    for (std::uint64_t k : record.mask)
      for (int at = 0; at < 8; ++at) residue.registers_not_zero += (k >> (8 * at) & 0xFF) != 0;
  }
  for (std::size_t at = 0; at < kDeadStackBytes; at += 4) {
    const std::uint32_t w = zel::LoadWord(record.dead + at);
    if (w == kFill) continue;
    if (residue.deepest == 0) residue.deepest = kDeadStackBytes - at;
    if (w != 0 && residue.deepest_kept == 0) residue.deepest_kept = kDeadStackBytes - at;
    if (w != 0 && kDeadStackBytes - at > kReturnPathBytes) ++residue.unburnt;
    if (const std::string* what = secrets.Find(w))
      residue.found.push_back(*what + " at stack pointer - " +
                              std::to_string(kDeadStackBytes - at));
  }
  for (int x = 0; x < kXmmRegisters; ++x)
    for (int at = 0; at < 16; at += 4)
      if (const std::string* what = secrets.Find(zel::LoadWord(&record.xmm[x][at])))
        residue.found.push_back(*what + " in xmm" + std::to_string(x) + " bytes " +
                                std::to_string(at));
  // The full width of every register, and the opmask registers (64-bit
  // masks, looked at as two words), where the system saves them.
  const char* name = DetectWideState() == kZmmState ? "zmm" : "ymm";
  for (int x = 0; x < kVectorRegisters; ++x)
    for (int at = 0; at < 64; at += 4)
      if (const std::string* what = secrets.Find(zel::LoadWord(&record.vector[x][at])))
        residue.found.push_back(*what + " in " + name + std::to_string(x) + " bytes " +
                                std::to_string(at));
  for (int k = 0; k < 8; ++k)
    for (int half = 0; half < 2; ++half)
      if (const std::string* what = secrets.Find(std::uint32_t(record.mask[k] >> (32 * half))))
        residue.found.push_back(*what + " in k" + std::to_string(k));
  return residue;
}

std::string Listed(const std::vector<std::string>& found) {
  std::string out;
  for (std::size_t i = 0; i < found.size() && i < 12; ++i) out += "\n  " + found[i];
  if (found.size() > 12) out += "\n  ... " + std::to_string(found.size() - 12) + " more";
  return out;
}

// What is wrong with a call's residue; nothing when the call left nothing.
std::vector<std::string> Problems(const Residue& residue) {
  std::vector<std::string> problems;
  if (residue.deepest == 0) problems.push_back("the call wrote nothing below the caller?");
  if (residue.deepest + 4096 >= kDeadStackBytes)
    problems.push_back("the call reached below the copied stack");
  if (residue.unburnt != 0)
    problems.push_back(std::to_string(residue.unburnt) + " words written and not burnt, down to " +
                       std::to_string(residue.deepest_kept) + " bytes below the caller");
  if (!residue.found.empty())
    problems.push_back(std::to_string(residue.found.size()) + " secret words left behind" +
                       Listed(residue.found));
  if (residue.registers_not_zero != 0)
    problems.push_back(std::to_string(residue.registers_not_zero) +
                       " bytes of the vector registers left not zero");
  return problems;
}

// The stub must have copied past the deepest frame, with room to spare.
void ExpectNothingLeft(const Residue& residue, const std::string& what) {
  std::printf("%s: deepest write %zu bytes below the caller, deepest not zeroed %zu\n",
              what.c_str(), residue.deepest, residue.deepest_kept);
  for (const std::string& problem : Problems(residue)) ADD_FAILURE() << what << ": " << problem;
}

enum class Direction { kEncrypt, kEncryptKeys, kDecrypt };

const char* CallName(Direction d) {
  return d == Direction::kEncrypt       ? "encrypt"
         : d == Direction::kEncryptKeys ? "encryptKeys"
                                        : "decrypt";
}

// The words of a call of `input` with this key and vector, run through the
// reference cipher: the schedules and every state. The reference's result
// must equal the call's `data`, which shows that the states looked for are
// the ones the call computed.
void AddReferenceSecrets(bool decrypting, int nb, int nk, const Bytes& key, const Bytes& iv,
                         const Bytes& input, const Bytes& data, const std::string& what,
                         SecretWords* secrets) {
  const ReferenceRijndael cipher(nb, nk, key.data());
  secrets->AddSchedules(cipher);
  Bytes expected = input;
  auto sink = [&](std::size_t, const State& s) { secrets->AddState(s, decrypting, "state"); };
  if (decrypting)
    cipher.DecryptCbc(iv.data(), expected.data(), expected.size(), sink);
  else
    cipher.EncryptCbc(iv.data(), expected.data(), expected.size(), sink);
  ASSERT_EQ(ToHex(data), ToHex(expected)) << what << ": the reference disagrees with the call";
}

// One call of random blocks through `dll`, searched afterwards for the
// reference's words (AddReferenceSecrets).
void RecordResidue(const Module& dll, Direction direction, int nb, int nk, const std::string& what,
                   Residue* residue) {
  std::mt19937 rng(std::uint32_t(100 * nb + 10 * nk + int(direction)));
  // A group of every interleave width of every tier (the zmm tier's widest
  // are 32 AES blocks and 24 wide ones), single registers, and a tail.
  constexpr std::size_t kBlocks = 41;
  const std::size_t block = 4 * std::size_t(nb);
  const Bytes input = RandomBytes(rng, kBlocks * block);
  Bytes data = input, iv = RandomBytes(rng, block);
  Bytes key = RandomKeyString(rng, nk);
  if (direction == Direction::kEncryptKeys) std::fill(key.begin(), key.end(), 0);

  CipherCall fn = direction == Direction::kEncrypt       ? dll.encrypt
                  : direction == Direction::kEncryptKeys ? dll.encryptKeys
                                                         : dll.decrypt;
  static CallRecord record;
  RecordCall(Describe(fn, data.data(), nb, nk, iv.data(), key.data(), unsigned(data.size())),
             &record);
  ASSERT_EQ(record.result, 1) << what << " failed: 0x" << std::hex << record.last_error;

  // The vector, and encryptKeys' key, are the ones the call handed back.
  SecretWords secrets;
  AddReferenceSecrets(direction == Direction::kDecrypt, nb, nk, key, iv, input, data, what,
                      &secrets);
  if (::testing::Test::HasFatalFailure()) return;
  *residue = Search(record, secrets);
}

void CheckCallLeavesNothing(const Module& dll, Direction direction, int nb, int nk,
                            const std::string& label) {
  const std::string what = label + " " + CallName(direction) + " " + Name(nb, nk);
  Residue residue;
  RecordResidue(dll, direction, nb, nk, what, &residue);
  ExpectNothingLeft(residue, what);
}

void CheckEveryCallLeavesNothing(const Module& dll, const std::string& label) {
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (Direction d : {Direction::kEncrypt, Direction::kEncryptKeys, Direction::kDecrypt})
        CheckCallLeavesNothing(dll, d, nb, nk, label);
}

// The reference itself against the published vectors of all nine sizes:
// a wrong reference would look for words no call ever computes.
TEST(DllResidueReference, ReproducesThePublishedVectors) {
  for (const CbcCase& c : AllCbcCases()) {
    const ReferenceRijndael cipher(c.nb, c.nk, c.key.data());
    Bytes data = c.plaintext;
    std::size_t states = 0;
    cipher.EncryptCbc(c.iv.data(), data.data(), data.size(),
                      [&](std::size_t, const State&) { ++states; });
    EXPECT_EQ(ToHex(data), ToHex(c.ciphertext)) << c.name;
    EXPECT_EQ(states, data.size() / (4 * c.nb) * std::size_t(cipher.rounds() + 1)) << c.name;
    cipher.DecryptCbc(c.iv.data(), data.data(), data.size(), [](std::size_t, const State&) {});
    EXPECT_EQ(ToHex(data), ToHex(c.plaintext)) << c.name;
  }
}

TEST(DllResidue, ProductCallsLeaveNoStateOrScheduleBehind) {
  Module dll("ZelLib.dll");
  ASSERT_TRUE(dll.loaded());
  CheckEveryCallLeavesNothing(dll, "ZelLib.dll");
}

// Every product tier through the test build, where the processor and
// system have it: their wide registers, masks, packed states and deeper
// groups leave nothing either.
TEST(DllResidue, EveryTierLeavesNoStateOrScheduleBehind) {
  for (EnginePath path : AllPaths()) {
    if (path == EnginePath::kTable) continue;  // the next test's
    TestModuleOnPath dll(path);
    if (!dll.selected() && ProcessorMayLack(path)) {
      std::printf("%s: not on this processor or system, not tested\n", PathName(path).c_str());
      continue;
    }
    ASSERT_TRUE(dll.selected()) << PathName(path);
    CheckEveryCallLeavesNothing(dll, std::string("ZelLibTest.dll ") + PathName(path));
  }
}

TEST(DllResidue, TableCallsLeaveNoStateOrScheduleBehind) {
  TestModuleOnPath dll(EnginePath::kTable);
  ASSERT_TRUE(dll.selected());
  CheckEveryCallLeavesNothing(dll, "ZelLibTest.dll table path");
}

// Calls that end with a code after the key schedule was made: refused at the
// data probe (the body returns: the good-call burn), or interrupted by a
// fault raised just before the CBC pass (the whole bound). The schedules
// must be gone either way.
TEST(DllResidue, CallsEndingAfterTheKeyScheduleLeaveNoScheduleBehind) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  std::mt19937 rng(77);
  Pages read_only(4096, PAGE_READONLY);
  for (int nk : {4, 8}) {
    Bytes key = RandomKeyString(rng, nk);
    const ReferenceRijndael cipher(8, nk, key.data());
    SecretWords secrets;
    secrets.AddSchedules(cipher);
    struct {
      const char* what;
      bool encrypting;
      bool read_only_data;
      DWORD code;
    } cases[] = {
        {"encrypt refused at the data probe", true, true, ERR_NOT_WRITABLE},
        {"decrypt refused at the data probe", false, true, ERR_NOT_WRITABLE},
        {"encrypt with a fault before the CBC pass", true, false, ERR_FATAL},
        {"decrypt with a fault before the CBC pass", false, false, ERR_FATAL},
    };
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + " Nb 8 Nk " + std::to_string(nk);
      Bytes data = RandomBytes(rng, 17 * 32), iv = RandomBytes(rng, 32);
      if (!c.read_only_data) dll.raiseInCall(0xC0000420, 0);
      static CallRecord record;
      RecordCall(Describe(c.encrypting ? dll.encrypt : dll.decrypt,
                          c.read_only_data ? read_only.data() : data.data(), 8, nk, iv.data(),
                          key.data(), 17 * 32),
                 &record);
      dll.raiseInCall(0, 0);
      EXPECT_EQ(record.result, 0) << what;
      EXPECT_EQ(record.last_error, c.code) << what;
      ExpectNothingLeft(Search(record, secrets), what);
    }
  }
}

// The check finds a burn that falls a little short. Each call is made four
// times: burnt as the product does (its zeros, the deepest words, show where
// the burn starts below the caller; the guard's unwind area, which it passes
// over, must still hold the test's fill), with no burn (how deep the call
// writes), with a burn that reaches 256 bytes less deep than that, and with
// one that also passes over the 256 bytes of the call's frames just below
// the unwind area: both must leave words behind.
TEST(DllResidue, AReturnedCallBurnALittleTooShallowIsFound) {
  TestModule dll;
  ASSERT_TRUE(dll.loaded());
  for (Direction d : {Direction::kEncrypt, Direction::kEncryptKeys, Direction::kDecrypt}) {
    const std::string what = std::string("ZelLibTest.dll ") + CallName(d) + " Nb 8 Nk 8";
    Residue normal, unburnt, shallow;
    RecordResidue(dll, d, 8, 8, what, &normal);
    ExpectNothingLeft(normal, what + " burnt as the product does");
    ASSERT_GT(normal.deepest, kReturnedCallStackBytes);
    const std::size_t start = normal.deepest - kReturnedCallStackBytes;
    dll.burnStack(0);
    RecordResidue(dll, d, 8, 8, what + " without a burn", &unburnt);
    ASSERT_GT(unburnt.deepest, start + 1024);
    dll.burnStack(int(unburnt.deepest - start - 256));
    RecordResidue(dll, d, 8, 8, what + " burnt 256 bytes short", &shallow);
    dll.burnStack(1);
    Residue skipping;
    dll.burnSkipsFurtherDown(256);
    RecordResidue(dll, d, 8, 8, what + " skipping 256 bytes below the unwind area", &skipping);
    dll.burnSkipsFurtherDown(0);
    std::printf(
        "%s: burn starts %zu bytes below the caller; writes %zu bytes deep; burnt 256 bytes "
        "short: %zu words kept, %zu secret; skipping 256 bytes below the unwind area: %zu words "
        "kept\n",
        what.c_str(), start, unburnt.deepest, shallow.unburnt, shallow.found.size(),
        skipping.unburnt);
    EXPECT_FALSE(Problems(shallow).empty()) << what << ": a burn 256 bytes short went unseen";
    EXPECT_FALSE(Problems(skipping).empty())
        << what << ": a burn skipping 256 bytes of the call's frames went unseen";
  }
}

// A buffer of random blocks whose last page a thief takes away while
// make_call(data, length) runs on it (page_thief.h). Long enough for the
// thief to act first; longer on a retry (the zmm tier can decrypt 64 MiB
// before the thief's VirtualProtect takes effect). make_call returns true
// when the call met the fault; then check(data, input, lost) runs, with the
// buffer, its contents before the call and the lost page.
template <class MakeCall, class Check>
void WithAPageStolen(std::mt19937& rng, std::size_t block, const std::string& what,
                     MakeCall make_call, Check check) {
  for (std::size_t pages = 1024;; pages *= 4) {
    ASSERT_LE(pages, 65536u) << what << ": the call always finished before the page went";
    Pages buffer(pages * 4096, PAGE_READWRITE);
    const std::size_t length = pages * 4096 / block * block;
    std::uint8_t* data = buffer.data();
    for (std::size_t i = 0; i < length; ++i) data[i] = std::uint8_t(rng());
    const Bytes input(data, data + length);
    std::uint8_t* lost = data + (pages - 1) * 4096;
    bool faulted;
    {
      PageThief thief(data, lost);
      faulted = make_call(data, length);
    }
    if (!faulted) continue;  // finished before the page went: again, longer
    check(data, input, lost);
    return;
  }
}

// A fault in the middle of a buffer (page_thief.h): the fault ends the call
// with ERR_FATAL, and the system has saved the processor's context, vector
// registers included, on the call's stack. The states of the blocks just
// before the lost page, and the schedules, must be gone all the same.
void CheckFaultingCallLeavesNothing(const TestModule& dll, EnginePath path, bool decrypting, int nb,
                                    int nk) {
  const std::string what = PathName(path) + (decrypting ? " decrypt " : " encrypt ") +
                           Name(nb, nk) + " faulting mid-buffer";
  std::mt19937 rng(std::uint32_t(7 * nb + nk + (decrypting ? 1000 : 0)));
  const std::size_t block = 4 * std::size_t(nb);
  Bytes key = RandomKeyString(rng, nk);
  Bytes iv = RandomBytes(rng, block);
  static CallRecord record;
  auto make_call = [&](std::uint8_t* data, std::size_t length) {
    RecordCall(Describe(decrypting ? dll.decrypt : dll.encrypt, data, nb, nk, iv.data(), key.data(),
                        unsigned(length)),
               &record);
    return record.result != 1;
  };
  auto check = [&](const std::uint8_t* data, const Bytes& input, const std::uint8_t* lost) {
    ASSERT_EQ(record.last_error, DWORD(ERR_FATAL)) << what;
    // The blocks before the lost page, each with its own chain value; those
    // the call completed must agree with the reference.
    const std::size_t done = std::size_t(lost - data) / block;
    const std::size_t first = done > 64 ? done - 64 : 0;
    const ReferenceRijndael cipher(nb, nk, key.data());
    SecretWords secrets;
    secrets.AddSchedules(cipher);
    const std::uint8_t* chain =
        first == 0 ? iv.data() : (decrypting ? input.data() : data) + (first - 1) * block;
    Bytes blocks(input.begin() + std::ptrdiff_t(first * block),
                 input.begin() + std::ptrdiff_t(done * block));
    auto sink = [&](std::size_t, const State& s) { secrets.AddState(s, decrypting, "state"); };
    if (decrypting)
      cipher.DecryptCbc(chain, blocks.data(), blocks.size(), sink);
    else
      cipher.EncryptCbc(chain, blocks.data(), blocks.size(), sink);
    // The group the fault hit may not have been stored yet: up to 32 blocks
    // (the zmm tier's widest group).
    const std::size_t checked = 32 * block;
    ASSERT_EQ(ToHex(data + first * block, blocks.size() - checked),
              ToHex(blocks.data(), blocks.size() - checked))
        << what << ": the reference disagrees with the call";
    ExpectNothingLeft(Search(record, secrets), what);
  };
  WithAPageStolen(rng, block, what, make_call, check);
}

TEST(DllResidue, ACallThatFaultsMidBufferLeavesNoStateOrScheduleBehind) {
  for (EnginePath path : AllPaths()) {
    TestModuleOnPath dll(path);
    if (!dll.selected() && ProcessorMayLack(path)) continue;  // not on this processor or system
    ASSERT_TRUE(dll.selected()) << PathName(path);
    for (int nb : {4, 6, 8})
      for (int nk : {4, 6, 8})
        for (bool decrypting : {false, true})
          CheckFaultingCallLeavesNothing(dll, path, decrypting, nb, nk);
    EXPECT_TRUE(dll.engineKeyIsClear()) << PathName(path);
  }
}

// An abandoned call: decrypt's vector faults, the host's vectored handler
// raises an exception of its own, and the host's frame around the call takes
// it and unwinds the call. The dead stack below the frame that made the call
// is painted before it and copied after the unwind, from a frame well above
// it; the vector registers are read as soon as the host's frame has resumed.
constexpr DWORD kHostCode = 0xE0524553;
DWORD g_raisingThread = 0;

// The stack pointer of the host's own exception, as its context records it.
std::uintptr_t g_raisedAt = 0;

LONG CALLBACK RaisesTheHostsOwn(EXCEPTION_POINTERS* info) {
  if (GetCurrentThreadId() != g_raisingThread) return EXCEPTION_CONTINUE_SEARCH;
  if (info->ExceptionRecord->ExceptionCode == kHostCode) {
#if defined(__x86_64__)
    g_raisedAt = info->ContextRecord->Rsp;
#else
    g_raisedAt = info->ContextRecord->Esp;
#endif
  }
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
    RaiseException(kHostCode, 0, 0, nullptr);
  return EXCEPTION_CONTINUE_SEARCH;
}

bool IsHostCode(const EXCEPTION_RECORD* r) {
  return r->ExceptionCode == kHostCode;
}

struct AbandonedCall {
  CipherCall fn;
  int nb, nk;
  const std::uint8_t* key;
  std::uintptr_t caller = 0;  // the stack pointer of the frame that made the call
  Outcome outcome{-1, 0};
  DWORD code = 0;
};

__attribute__((noinline)) void Paint(std::uintptr_t top) {
  volatile std::uint8_t here = 0;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(&here) - 256;
  for (std::uintptr_t at = (top - kDeadStackBytes) & ~std::uintptr_t(3); at + 4 <= end; at += 4)
    *reinterpret_cast<volatile std::uint32_t*>(at) = kFill;
}

__attribute__((noinline)) void ReadVectorRegisters(std::uint8_t (*xmm)[16]) {
  __asm__ volatile(
      "movdqu %%xmm0, 0(%0)\n\tmovdqu %%xmm1, 16(%0)\n\tmovdqu %%xmm2, 32(%0)\n\t"
      "movdqu %%xmm3, 48(%0)\n\tmovdqu %%xmm4, 64(%0)\n\tmovdqu %%xmm5, 80(%0)\n\t"
      "movdqu %%xmm6, 96(%0)\n\tmovdqu %%xmm7, 112(%0)"
      :
      : "r"(xmm)
      : "memory");
}

// Four pages below its caller: the host's frame and the call lie below them.
__attribute__((noinline)) void AbandonBelow(AbandonedCall* a, CallRecord* record) {
  volatile std::uint8_t gap[16384];
  gap[0] = 0;
  HostTry(
      [a] {
        volatile std::uint8_t here = 0;
        a->caller = reinterpret_cast<std::uintptr_t>(&here) & ~std::uintptr_t(15);
        Paint(a->caller);
        std::uint8_t data[64] = {};
        a->outcome =
            Call(a->fn, data, a->nb, a->nk, UnmappedAddress(), a->key, 8u * unsigned(a->nb));
      },
      IsHostCode, &a->code);
  ReadVectorRegisters(record->xmm);
  gap[1] = gap[0];
}

void CheckAbandonedCallLeavesNothing(const Module& dll, const std::string& label, int nb, int nk) {
  const std::string what = label + " decrypt " + Name(nb, nk) + " abandoned by the host's frame";
  std::mt19937 rng(std::uint32_t(31 * nb + nk));
  Bytes key = RandomKeyString(rng, nk);
  static CallRecord record;
  std::memset(&record, 0, sizeof record);
  AbandonedCall a{dll.decrypt, nb, nk, key.data()};
  g_raisingThread = GetCurrentThreadId();
  PVOID handler = AddVectoredExceptionHandler(1, RaisesTheHostsOwn);
  AbandonBelow(&a, &record);
  RemoveVectoredExceptionHandler(handler);
  g_raisingThread = 0;
  std::memcpy(record.dead, reinterpret_cast<const void*>(a.caller - kDeadStackBytes),
              kDeadStackBytes);
  ASSERT_EQ(a.code, kHostCode) << what << ": the host's frame did not take its exception";
  ASSERT_EQ(a.outcome.result, -1) << what << ": the call returned";
  ASSERT_TRUE(g_raisedAt < a.caller && a.caller - g_raisedAt < kDeadStackBytes) << what;

  const ReferenceRijndael cipher(nb, nk, key.data());
  SecretWords secrets;
  secrets.AddSchedules(cipher);
  // Below the stack pointer of the exception being unwound lie its record
  // and saved context (the vector registers as they were when the host's
  // handler raised it), which the system uses until the unwind ends: no
  // code of the module's runs after that. The secret words found there are
  // counted, then all of it is left out of the search (what the system
  // wrote there is not the call's to burn).
  const std::size_t unreachable = kDeadStackBytes - (a.caller - g_raisedAt);
  std::size_t in_context = 0;
  for (std::size_t at = 0; at + 4 <= unreachable; at += 4) {
    if (secrets.Find(zel::LoadWord(record.dead + at)) != nullptr) ++in_context;
    std::memcpy(record.dead + at, &kFill, 4);
  }
  std::printf(
      "%s: %zu secret words below the unwound exception's stack pointer (%zu bytes below "
      "the caller), in the system's record of it\n",
      what.c_str(), in_context, std::size_t(a.caller - g_raisedAt));
  ExpectNothingLeft(Search(record, secrets, false), what);
}

void CheckEveryAbandonedCallLeavesNothing(const Module& dll, const std::string& label) {
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8}) CheckAbandonedCallLeavesNothing(dll, label, nb, nk);
  unsigned char data[16] = {}, iv[16];
  EXPECT_EQ(Call(dll.encrypt, data, 4, 4, iv, "sixteen byte key", 16), kSuccess)
      << label << ": the next call failed";
}

TEST(DllResidue, ACallAbandonedByTheHostsFrameLeavesNoScheduleBehind) {
  Module dll("ZelLib.dll");
  ASSERT_TRUE(dll.loaded());
  CheckEveryAbandonedCallLeavesNothing(dll, "ZelLib.dll");
}

TEST(DllResidue, ATableCallAbandonedByTheHostsFrameLeavesNoScheduleBehind) {
  TestModuleOnPath dll(EnginePath::kTable);
  ASSERT_TRUE(dll.selected());
  CheckEveryAbandonedCallLeavesNothing(dll, "ZelLibTest.dll table path");
}

// A fault in the cipher pass that the host's vectored handler leaves with
// longjmp, to a setjmp in its own frame above the call (page_thief.h makes
// the fault). The run-time's longjmp unwinds the frames up to its setjmp:
// the call's guard gives the engine back with its key part cleared on the
// way. The guard never saw the fault. The fault's record and saved context,
// the system's dispatch and the host's handler all lie below the fault's
// stack pointer, out of the module's reach: the schedule words found there
// are counted and reported. What else the module reaches differs by
// architecture:
// - x86-64: it finds the faulting frame by unwinding, and burns the call's
//   own frames from there up. They must hold nothing. The vector registers
//   come back from the host's longjmp as its unwinder took them in the
//   host's handler, that is as the fault left them: they are counted too.
// - 32-bit x86 has no unwind data to find the fault by. The frames above
//   the faulting function's own must hold nothing, and so must the vector
//   registers, which the guard zeroes as the unwind passes.
// The faulting cipher function's own frame on x86: its spilled round keys
// and state (the wide-block hardware path has 8 XMM registers, the table
// path 7 general ones). Measured: up to 108 bytes above the fault.
constexpr std::size_t kFaultingFrameBytes = 256;

jmp_buf g_jumpPoint;
DWORD g_jumpingThread = 0;
std::uintptr_t g_faultAt = 0;  // the fault's stack pointer, as its context records it

LONG CALLBACK LeavesWithLongjmp(EXCEPTION_POINTERS* info) {
  if (GetCurrentThreadId() != g_jumpingThread ||
      info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
    return EXCEPTION_CONTINUE_SEARCH;
  g_jumpingThread = 0;
#if defined(__x86_64__)
  g_faultAt = info->ContextRecord->Rsp;
#else
  g_faultAt = info->ContextRecord->Esp;
#endif
  longjmp(g_jumpPoint, 1);
}

struct JumpedCall {
  CipherCall fn;
  std::uint8_t* data;
  int nb, nk;
  std::uint8_t* iv;
  const std::uint8_t* key;
  unsigned length;
  std::uintptr_t caller = 0;  // the stack pointer of the frame that made the call
  Outcome outcome{-1, 0};
  bool jumped = false;
};

// The call, from a frame that setjmp marks. Only `a` lives across the jump.
__attribute__((noinline)) void CallAtJumpPoint(JumpedCall* volatile a) {
  if (setjmp(g_jumpPoint) != 0) {
    a->jumped = true;
    return;
  }
  volatile std::uint8_t here = 0;
  a->caller = reinterpret_cast<std::uintptr_t>(&here) & ~std::uintptr_t(15);
  Paint(a->caller);
  g_jumpingThread = GetCurrentThreadId();
  a->outcome = Call(a->fn, a->data, a->nb, a->nk, a->iv, a->key, a->length);
  g_jumpingThread = 0;
}

// Four pages below its caller, as AbandonBelow.
__attribute__((noinline)) void JumpBelow(JumpedCall* a, CallRecord* record) {
  volatile std::uint8_t gap[16384];
  gap[0] = 0;
  CallAtJumpPoint(a);
  ReadVectorRegisters(record->xmm);
  gap[1] = gap[0];
}

void CheckLongjmpLeavesTheCallsFramesClean(const TestModule& dll, const std::string& label,
                                           bool decrypting, int nb, int nk) {
  const std::string what = label + (decrypting ? " decrypt " : " encrypt ") + Name(nb, nk) +
                           " left with longjmp from a fault in the cipher pass";
  std::mt19937 rng(std::uint32_t(5 * nb + nk + (decrypting ? 100 : 0)));
  const std::size_t block = 4 * std::size_t(nb);
  Bytes key = RandomKeyString(rng, nk);
  Bytes iv = RandomBytes(rng, block);
  static CallRecord record;
  JumpedCall a{decrypting ? dll.decrypt : dll.encrypt, nullptr, nb, nk, iv.data(), key.data(), 0};
  auto make_call = [&](std::uint8_t* data, std::size_t length) {
    std::memset(&record, 0, sizeof record);
    a.data = data;
    a.length = unsigned(length);
    a.jumped = false;
    JumpBelow(&a, &record);
    EXPECT_TRUE(a.jumped || a.outcome == kSuccess) << what;
    return a.jumped;
  };
  auto check = [&](const std::uint8_t*, const Bytes&, const std::uint8_t*) {
    std::memcpy(record.dead, reinterpret_cast<const void*>(a.caller - kDeadStackBytes),
                kDeadStackBytes);
    ASSERT_TRUE(g_faultAt < a.caller && a.caller - g_faultAt < kDeadStackBytes) << what;
    const TestModule::Engines engines = dll.CountEngines();
    EXPECT_EQ(engines.held, 0) << what << ": the engine was not given back";
    EXPECT_EQ(dll.engineKeyIsClear(), 1) << what << ": the key part was not cleared";

    const ReferenceRijndael cipher(nb, nk, key.data());
    SecretWords secrets;
    secrets.AddSchedules(cipher);
    // Below the fault's stack pointer: counted, then left out of the search.
    const std::size_t unreachable = kDeadStackBytes - (a.caller - g_faultAt);
    std::size_t below_fault = 0, deepest = 0;
    for (std::size_t at = 0; at + 4 <= unreachable; at += 4) {
      if (secrets.Find(zel::LoadWord(record.dead + at)) != nullptr) {
        ++below_fault;
        if (deepest == 0) deepest = kDeadStackBytes - at;
      }
      std::memcpy(record.dead + at, &kFill, 4);
    }
    // On x86, the faulting function's own frame, which the module cannot
    // find, is counted and left out too.
    const std::size_t faulting_frame = sizeof(void*) == 8 ? 0 : kFaultingFrameBytes;
    std::size_t in_faulting_frame = 0;
    for (std::size_t at = unreachable; at < unreachable + faulting_frame; at += 4) {
      if (secrets.Find(zel::LoadWord(record.dead + at)) != nullptr) ++in_faulting_frame;
      std::memcpy(record.dead + at, &kFill, 4);
    }
    std::size_t in_registers = 0;
    if (sizeof(void*) == 8) {
      for (int x = 0; x < kXmmRegisters; ++x)
        for (int at = 0; at < 16; at += 4)
          if (secrets.Find(zel::LoadWord(&record.xmm[x][at])) != nullptr) ++in_registers;
      std::memset(record.xmm, 0, sizeof record.xmm);
    }
    std::printf(
        "%s: the fault %zu bytes below the caller; %zu schedule words below it, the deepest %zu "
        "bytes below the caller; %zu in the faulting function's frame (x86), %zu in the vector "
        "registers (x86-64)\n",
        what.c_str(), std::size_t(a.caller - g_faultAt), below_fault, deepest, in_faulting_frame,
        in_registers);
    const Residue residue = Search(record, secrets);
    EXPECT_TRUE(residue.found.empty()) << what << ": " << residue.found.size()
                                       << " schedule words in the call's own frames or the "
                                          "registers"
                                       << Listed(residue.found);
  };
  WithAPageStolen(rng, block, what, make_call, check);
}

TEST(DllResidue, ACallLeftWithLongjmpFromItsFaultKeepsItsOwnFramesClean) {
  static PVOID handler = AddVectoredExceptionHandler(1, LeavesWithLongjmp);
  ASSERT_NE(handler, nullptr);
  for (EnginePath path : {EnginePath::kHardware, EnginePath::kTable}) {
    TestModuleOnPath dll(path);
    ASSERT_TRUE(dll.selected()) << PathName(path);
    for (int nb : {4, 8})
      for (int nk : {4, 8})
        for (bool decrypting : {false, true})
          CheckLongjmpLeavesTheCallsFramesClean(
              dll, std::string("ZelLibTest.dll ") + PathName(path), decrypting, nb, nk);
  }
}

// A host that commits memory on demand from its own vectored handler: the
// call's access to an uncommitted vector or key faults, the handler commits the page
// and resumes the call, which then returns as a good call does. The
// system's dispatch of that fault saved the processor's context, vector
// registers included, on the stack below the faulting frame; nothing the
// call or the system's dispatch wrote may be left there. What the host's
// handler itself wrote (its frame and below) is the host's and is left out.
//
// decrypt reads its vector without a probe, and encryptKeys writes its key
// without one: the one or the other lies in the host's on-demand memory.
void CheckResumedCallLeavesNothing(const Module& dll, const std::string& label, Direction direction,
                                   int nb, int nk) {
  const std::string what =
      label + " " + CallName(direction) + " " + Name(nb, nk) + " resumed by the host's handler";
  std::mt19937 rng(std::uint32_t(31 * nb + nk));
  const std::size_t block = 4 * std::size_t(nb), length = 17 * block;
  const bool decrypting = direction == Direction::kDecrypt;
  const Bytes input = RandomBytes(rng, length);
  Bytes data = input, iv = RandomBytes(rng, block);
  Bytes key = RandomKeyString(rng, nk);
  static CallRecord record;
  std::uintptr_t handler_frame = 0;
  {
    OnDemandMemory memory(1 << 16);
    ASSERT_NE(memory.data(), nullptr);
    // Zeros once committed: the vector decrypt reads, or the buffer that
    // encryptKeys writes its key into.
    std::uint8_t* on_demand = reinterpret_cast<std::uint8_t*>(memory.data() + 8192);
    RecordCall(decrypting ? Describe(dll.decrypt, data.data(), nb, nk, on_demand, key.data(),
                                     unsigned(length))
                          : Describe(dll.encryptKeys, data.data(), nb, nk, iv.data(), on_demand,
                                     unsigned(length)),
               &record);
    if (decrypting)
      iv.assign(block, 0);
    else
      key.assign(on_demand, on_demand + 4 * std::size_t(nk) + 1);
    handler_frame = memory.lowest_handler_frame();
  }
  ASSERT_EQ(record.result, 1) << what << " failed: 0x" << std::hex << record.last_error;
  ASSERT_NE(handler_frame, 0u) << what << ": the host's handler never ran";

  // The handler's frame (its saved frame pointer and return address above
  // the frame address) and everything below it are the host's.
  const std::uintptr_t hosts = handler_frame + 2 * sizeof(void*);
  ASSERT_TRUE(hosts < record.stack_pointer && record.stack_pointer - hosts < kDeadStackBytes);
  const std::size_t handler_depth = record.stack_pointer - hosts;
  for (std::size_t at = 0; at + handler_depth < kDeadStackBytes; at += 4)
    std::memcpy(record.dead + at, &kFill, 4);
  std::printf("%s: the host's handler ran %zu bytes below the caller\n", what.c_str(),
              handler_depth);

  SecretWords secrets;
  AddReferenceSecrets(decrypting, nb, nk, key, iv, input, data, what, &secrets);
  if (::testing::Test::HasFatalFailure()) return;
  ExpectNothingLeft(Search(record, secrets), what);
}

void CheckEveryResumedCallLeavesNothing(const Module& dll, const std::string& label) {
  for (int nb : {4, 6, 8})
    for (int nk : {4, 6, 8})
      for (Direction d : {Direction::kDecrypt, Direction::kEncryptKeys})
        CheckResumedCallLeavesNothing(dll, label, d, nb, nk);
}

TEST(DllResidue, ACallResumedByTheHostsHandlerLeavesNothingBehind) {
  Module dll("ZelLib.dll");
  ASSERT_TRUE(dll.loaded());
  CheckEveryResumedCallLeavesNothing(dll, "ZelLib.dll");
  for (EnginePath path : AllPaths()) {
    TestModuleOnPath test(path);
    if (!test.selected() && ProcessorMayLack(path)) continue;
    ASSERT_TRUE(test.selected()) << PathName(path);
    CheckEveryResumedCallLeavesNothing(test, std::string("ZelLibTest.dll ") + PathName(path));
  }
}

}  // namespace
}  // namespace zel_test
