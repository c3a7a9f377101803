// Read-only view of CAES's fields for white-box tests (CAES names this class
// as its friend; nothing in the product defines it).
#ifndef ZELLIB_TESTS_ENGINE_ACCESS_H
#define ZELLIB_TESTS_ENGINE_ACCESS_H

#include <cstddef>
#include <cstdint>

#include "cipher/engine.h"

class CAESTestAccess {
 public:
  explicit CAESTestAccess(const CAES& e) : e_(e) {}

  int nb() const { return e_.nb; }
  int nk() const { return e_.nk; }
  int nr() const { return e_.nr; }
  const std::uint8_t* sbox() const { return e_.sbox; }
  const std::uint8_t* inv_sbox() const { return e_.inv_sbox; }
  const std::uint8_t* pow_tab() const { return e_.pow_tab; }
  const std::uint8_t* log_tab() const { return e_.log_tab; }
  const std::uint32_t* enc_table() const { return e_.enc_table; }
  const std::uint32_t* dec_table() const { return e_.dec_table; }
  const std::uint32_t* round_const() const { return e_.round_const; }
  const std::uint32_t* enc_key() const { return e_.enc_key; }
  const std::uint32_t* dec_key() const { return e_.dec_key; }
  const std::uint8_t (*enc_shift() const)[3] { return e_.enc_shift; }
  const std::uint8_t (*dec_shift() const)[3] { return e_.dec_shift; }

  // The constant part and the key part as byte ranges of the object.
  const std::uint8_t* constant_begin() const { return Byte(&e_.inv_mix_coef); }
  const std::uint8_t* constant_end() const { return Byte(&e_.nk); }
  const std::uint8_t* key_begin() const { return Byte(&e_.nk); }
  const std::uint8_t* key_end() const { return Byte(&e_.chain_prev) + sizeof e_.chain_prev; }

  // Offsets of all fields within the object (everything but the vtable).
  static std::size_t FieldsBegin(const CAES& e) { return Byte(&e.inv_mix_coef) - Byte(&e); }
  static std::size_t FieldsEnd(const CAES& e) { return Byte(&e.tier) + sizeof e.tier - Byte(&e); }

 private:
  static const std::uint8_t* Byte(const void* p) { return static_cast<const std::uint8_t*>(p); }
  const CAES& e_;
};

#endif  // ZELLIB_TESTS_ENGINE_ACCESS_H
