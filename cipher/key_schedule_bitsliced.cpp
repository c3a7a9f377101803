// The bitsliced tier's key schedules (see bitsliced.h): key_expansion.h's
// loops with SubWord through the S-box circuit and InvMixColumns as
// arithmetic on the four bytes of a word. Nothing is looked up by a key
// byte and nothing branches on one.

#include <cstdint>

#include "cipher/bitsliced.h"
#include "cipher/key_expansion.h"
#include "cipher/sbox_circuit.h"
#include "cipher/words.h"

namespace zel {
namespace bitsliced {
namespace {

// The four bytes through the circuit in 32-bit planes: plane i holds bit i
// of byte r at bit 8r.
std::uint32_t SubWord(std::uint32_t w) {
  constexpr std::uint32_t kLowBits = 0x01010101u;
  std::uint32_t q[8];
  for (int i = 0; i < 8; ++i) q[i] = (w >> i) & kLowBits;
  SubBytes(q);
  std::uint32_t out = 0;
  for (int i = 0; i < 8; ++i) out |= (q[i] & kLowBits) << i;
  return out;
}

// Each byte times x (0x02), all four at once.
std::uint32_t Times2(std::uint32_t w) {
  const std::uint32_t carry = (w >> 7) & 0x01010101u;
  return ((w & 0x7F7F7F7Fu) << 1) ^ carry ^ carry << 1 ^ carry << 3 ^ carry << 4;
}

// FIPS-197 5.1.3 on one column: row r becomes 2 (a[r] + a[r+1]) + a[r+1]
// + (a[r+2] + a[r+3]); RotR by 8 brings row r + 1 to row r.
std::uint32_t MixColumn(std::uint32_t w) {
  const std::uint32_t next = RotR(w, 8), sum = w ^ next;
  return Times2(sum) ^ next ^ RotR(sum, 16);
}

// FIPS-197 5.3.3 as MixColumns after a[r] + 4 (a[r] + a[r+2]), as
// bitsliced_rounds.h factors it.
std::uint32_t InvMixColumn(std::uint32_t w) {
  return MixColumn(w ^ Times2(Times2(w ^ RotR(w, 16))));
}

}  // namespace

void MakeSchedules(int nb, int nk, int nr, const std::uint8_t* key, std::uint32_t* enc_key,
                   std::uint32_t* dec_key) {
  MakeSchedulesByWord(nb, nk, nr, key, enc_key, dec_key, SubWord, InvMixColumn);
}

}  // namespace bitsliced
}  // namespace zel
