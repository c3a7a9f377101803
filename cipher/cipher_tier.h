// A tier: one implementation of the engine's cipher work, as a row of
// functions. The engine holds the row its MakeKey chose (cipher_path.h)
// and calls it for the key schedules, the CBC pass and the register wipe;
// nothing else asks which tier runs.
//
// Every tier makes the same schedule words into the same CAES fields and
// gives the same output, so the tests compare tiers byte for byte. A tier
// other than the table path is free functions over the engine's sizes and
// schedules (ScheduleFn, CbcFn), made into a row by MakeTier. The table
// path is the engine's own member code over its own tables.
#ifndef ZELLIB_CIPHER_CIPHER_TIER_H
#define ZELLIB_CIPHER_CIPHER_TIER_H

#include <cstdint>

#include "cipher/engine.h"

namespace zel {

enum class CipherPath;

// The forward schedule (FIPS-197 5.2, generalised to nb words) and the
// reverse one of the equivalent inverse cipher (FIPS-197 5.3.5), each
// (nr + 1) * nb words, from 4 * nk bytes at `key`.
using ScheduleFn = void (*)(int nb, int nk, int nr, const std::uint8_t* key, std::uint32_t* enc_key,
                            std::uint32_t* dec_key);
// CBC (SP 800-38A 6.2) in place over `length` bytes, a whole number of
// 4 * nb-byte blocks (maybe 0), chained from the 4 * nb bytes at `iv`,
// which are only read.
using CbcFn = void (*)(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                       const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);

struct CipherTier {
  CipherPath path;  // its name: CipherPathName (cipher_path.h)
  void (*make_schedules)(CAES& engine, const std::uint8_t* key);
  void (*encrypt_cbc)(CAES& engine, const std::uint8_t* iv, std::uint8_t* data,
                      std::uint32_t length);
  void (*decrypt_cbc)(CAES& engine, const std::uint8_t* iv, std::uint8_t* data,
                      std::uint32_t length);
  // Zeroes the vector registers the tier's code may write. Run after the
  // schedules and after the pass: a fault later in the call would otherwise
  // hold their values in its saved context.
  void (*wipe_registers)();
};

// The rows' entries: they read the engine's sizes and hand its schedules
// to the tier (CAES names this class its friend).
struct TierEntries {
  template <ScheduleFn Make>
  static void Schedules(CAES& e, const std::uint8_t* key) {
    Make(e.nb, e.nk, e.nr, key, e.enc_key, e.dec_key);
  }
  template <CbcFn Run>
  static void Cbc(CAES& e, const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length) {
    Run(e.nb, e.nr, e.enc_key, e.dec_key, iv, data, length);
  }

  // The table path (key_schedule.cpp, cbc.cpp).
  static void TableSchedules(CAES& e, const std::uint8_t* key);
  static void TableEncrypt(CAES& e, const std::uint8_t* iv, std::uint8_t* data,
                           std::uint32_t length);
  static void TableDecrypt(CAES& e, const std::uint8_t* iv, std::uint8_t* data,
                           std::uint32_t length);
};

template <ScheduleFn Make, CbcFn Encrypt, CbcFn Decrypt>
constexpr CipherTier MakeTier(CipherPath path, void (*wipe)()) {
  return {path, &TierEntries::Schedules<Make>, &TierEntries::Cbc<Encrypt>,
          &TierEntries::Cbc<Decrypt>, wipe};
}

}  // namespace zel

#endif  // ZELLIB_CIPHER_CIPHER_TIER_H
