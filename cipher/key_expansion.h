// The key schedules' loops, written once for every tier: the key
// expansion of FIPS-197 5.2 (generalised to 6- and 8-word blocks as in the
// Rijndael proposal) over a SubWord the caller gives, and the reverse
// schedule of the equivalent inverse cipher (FIPS-197 5.3.5) over an
// InvMixColumns of one round. The table path passes its table lookups, the
// AES-NI tier AESKEYGENASSIST and AESIMC. Which words are computed, in which
// order, depends only on nb and nk.
//
// Linkage rule: everything here (and in words.h) is in an unnamed namespace,
// so that each file gets a copy of its own. A file compiled with
// instruction-set flags (-maes -msse4.1, the VAES tiers' -mavx512* and
// -mvaes) may compile an inline function with those instructions; were the
// function external (an ordinary inline), the linker keeps one of the
// files' copies for the whole program, possibly that one, and the table
// path would run it on a processor without the instructions. Shared inline
// code used by any such file has internal linkage.
#ifndef ZELLIB_CIPHER_KEY_EXPANSION_H
#define ZELLIB_CIPHER_KEY_EXPANSION_H

#include <cstdint>

#include "cipher/words.h"

namespace zel {
namespace {

// The round constants x^k in GF(2^8) for k = 0 to 29 (01, 02, 04, ..., 80,
// 1b, 36, ...): the tiers' copy of the engine's round_const, made the same
// way at compile time. 29 are the most a schedule uses (nb 8, nk 4).
struct RoundConstants {
  std::uint32_t words[30];
};

constexpr RoundConstants MakeRoundConstants() {
  RoundConstants c{};
  std::uint8_t r = 1;
  for (std::uint32_t& w : c.words) {
    w = r;
    r = XTime(r);
  }
  return c;
}

constexpr RoundConstants kRoundConstants = MakeRoundConstants();

// Fills exactly (nr + 1) * nb words of `words`, stopping in the middle of a
// group when the schedule is complete. RotWord is a right rotation by 8 in
// this byte order; 8-word keys get the extra SubWord at the middle of each
// group.
template <class SubWordFn>
inline void ExpandKeyWords(int nb, int nk, int nr, const std::uint8_t* key,
                           const std::uint32_t* round_const, std::uint32_t* words,
                           SubWordFn sub_word) {
  for (int i = 0; i < nk; ++i) words[i] = LoadWord(key + 4 * i);

  // Each word depends on the one before it: that word is carried in a
  // register, not read back from the store just made, whose forwarding
  // would put a load's latency on every step of the chain.
  std::uint32_t previous = words[nk - 1];
  const int total = (nr + 1) * nb;
  for (int i = nk, group = 0; i < total; i += nk, ++group) {
    previous = sub_word(RotR(previous, 8)) ^ words[i - nk] ^ round_const[group];
    words[i] = previous;
    for (int j = 1; j < nk && i + j < total; ++j) {
      previous = words[i + j - nk] ^ (nk > 6 && j == 4 ? sub_word(previous) : previous);
      words[i + j] = previous;
    }
  }
}

// Round k of `reverse` is round nr - k of `forward`: rounds 0 and nr are
// copies, every middle round passes through InvMixColumns
// (inv_mix_round(from, to) on the round's nb words) so that decryption can
// use the same round structure. Exactly (nr + 1) * nb words are written.
template <class InvMixRoundFn>
inline void MakeReverseWords(int nb, int nr, const std::uint32_t* forward, std::uint32_t* reverse,
                             InvMixRoundFn inv_mix_round) {
  for (int j = 0; j < nb; ++j) {
    reverse[j] = forward[nr * nb + j];
    reverse[nr * nb + j] = forward[j];
  }
  for (int k = 1; k < nr; ++k) inv_mix_round(forward + (nr - k) * nb, reverse + k * nb);
}

// Both schedules of a tier whose SubWord and InvMixColumns each take one
// word: the forward one over kRoundConstants, the reverse one a column at
// a time.
template <class SubWordFn, class InvMixColumnFn>
inline void MakeSchedulesByWord(int nb, int nk, int nr, const std::uint8_t* key,
                                std::uint32_t* enc_key, std::uint32_t* dec_key, SubWordFn sub_word,
                                InvMixColumnFn inv_mix_column) {
  ExpandKeyWords(nb, nk, nr, key, kRoundConstants.words, enc_key, sub_word);
  MakeReverseWords(nb, nr, enc_key, dec_key,
                   [nb, inv_mix_column](const std::uint32_t* from, std::uint32_t* to) {
                     for (int j = 0; j < nb; ++j) to[j] = inv_mix_column(from[j]);
                   });
}

}  // namespace
}  // namespace zel

#endif  // ZELLIB_CIPHER_KEY_EXPANSION_H
