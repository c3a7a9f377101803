// CAES: a table-driven Rijndael engine with block and key size chosen per key
// schedule (4, 6 or 8 32-bit words each), and CBC mode over a whole buffer.
//
// With 4-word blocks it is AES as in FIPS-197; with 6- and 8-word blocks it is
// Rijndael as submitted to the AES selection, row offsets (1,2,3) and (1,3,4).
// CBC is that of NIST SP 800-38A, with no padding: a buffer is a whole number
// of blocks and keeps its length.
//
// Byte order: word c of a block is state column c, and byte r of a word (bits
// 8r..8r+7) is row r, so block byte 4c+r is row r of column c (FIPS-197).
// Keys and vectors are read into words the same way, first byte lowest.
//
// Use: construct once (all tables are computed then); for every buffer call
// MakeKey and then exactly one EncryptCBC or DecryptCBC, which always ends by
// wiping the key part (Clear). The destructor wipes every field.
//
// The cipher work runs on a tier (cipher_tier.h), chosen once per process
// (cipher_path.h): the AES instructions on one of three register widths,
// byte shuffles, or bitsliced integer code. Every tier computes the same
// schedule words and the same output, and none has a memory access or a
// branch that depends on the key or the data. The table code below, the
// reference engine, runs only where a test selects it.
//
// What the engine cannot wipe itself is the stack its callees used. After
// every buffer operation the caller overwrites the stack below its own
// frame (BurnStack). It also zeroes all the vector state the system saves
// (WipeVectorRegisters), beyond what the tier's own wipe clears. The
// exported calls do both.
//
// Preconditions, not tested here (the exported calls check them first):
// nb and nk are 4, 6 or 8; `key` has 4*nk readable bytes; `iv` has 4*nb
// readable bytes; `data` has `length` readable and writable bytes.
//
// Not thread-safe: one buffer operation at a time per engine.
#ifndef ZELLIB_CIPHER_ENGINE_H
#define ZELLIB_CIPHER_ENGINE_H

#include <cstdint>

namespace zel {
struct CipherTier;
struct TierEntries;
}  // namespace zel

class CAES {
 public:
  // Computes every constant table, then leaves the key part cleared.
  CAES();
  // Clears the key part, then zeroes the constant tables: afterwards every
  // field of the object is zero.
  virtual ~CAES();

  CAES(const CAES&) = delete;
  CAES& operator=(const CAES&) = delete;

  // Builds the forward and the reverse key schedule for blocks of `nb` words
  // from exactly 4*nk bytes at `key` (zero bytes are ordinary key bytes).
  void MakeKey(std::int32_t nb, std::int32_t nk, const std::uint8_t* key);

  // Encrypts `length` bytes at `data` in place in CBC mode, chained from the
  // 4*nb-byte vector at `iv`, which is only read. Returns 1; returns 0 without
  // touching `data` when `length` is not a multiple of 4*nb, or when no key
  // has been made. Either way the key part is cleared before it returns.
  std::int32_t EncryptCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
  // The same, decrypting.
  std::int32_t DecryptCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);

  // Zeroes the key part: sizes, shift tables, both schedules and the chaining
  // words, and the tier chosen. The constant tables stay.
  void Clear();

 private:
  friend class CAESTestAccess;     // read-only view of the fields for unit tests
  friend struct zel::TierEntries;  // the tiers' entries (cipher_tier.h)

  static constexpr int kMaxBlockWords = 8;
  static constexpr int kMaxScheduleWords = 120;  // (14 rounds + 1) * 8 words
  static constexpr int kRoundConstants = 30;

  // Constant part (tables.cpp).
  void MakeTables();
  void MakePowerAndLogTables();
  void MakeSBoxes();
  void MakeRoundConstants();
  void MakeRoundTables();
  std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) const;

  // Sizes, shift tables and the tier's work (engine.cpp).
  void MakeShiftTables();
  std::int32_t RunCBC(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length,
                      bool encrypting);

  // The table path's schedules (key_schedule.cpp).
  void ExpandKey(const std::uint8_t* key);
  void MakeInverseSchedule();
  std::uint32_t SubWord(std::uint32_t w) const;
  std::uint32_t InvMixColumn(std::uint32_t w) const;

  // The table path's blocks and buffers (cbc.cpp). The block size is a
  // template argument, so that ShiftRows' column offsets are constants and
  // the state can stay in registers; decryption, which has no chain between
  // blocks, runs several blocks side by side. The other tiers keep their
  // chain in registers and leave the chaining fields as Clear left them.
  void RunBlocks(const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length, bool encrypting);
  template <int Nb>
  void EncryptBuffer(std::uint8_t* data, std::uint32_t length);
  template <int Nb>
  void DecryptBuffer(std::uint8_t* data, std::uint32_t length);
  template <int Nb>
  void EncryptBlock(std::uint8_t* block);
  template <int Nb, int Lanes>
  void DecryptBlocks(std::uint8_t* blocks);

  // Constant part: written by the constructor, zeroed by the destructor.
  std::uint8_t inv_mix_coef[4];
  std::uint8_t sbox[256];
  std::uint8_t inv_sbox[256];
  std::uint8_t pow_tab[256];
  std::uint8_t log_tab[256];
  std::uint32_t enc_table[256];
  std::uint32_t dec_table[256];
  std::uint32_t round_const[kRoundConstants];

  // The order of the fields is a contract: the tests (engine_access.h) read
  // the constant part as the bytes from inv_mix_coef up to nk, the key part
  // as those from nk to the end of chain_prev, and every field as those from
  // inv_mix_coef to the end of tier. A new field goes into its part's range.

  // Key part: written by MakeKey and the buffer operations, zeroed by Clear.
  std::int32_t nk;
  std::int32_t nb;
  std::int32_t nr;
  // Built by MakeKey and wiped by Clear, but read by no tier's rounds: each
  // takes ShiftRows' offsets as constants of its own form. They stay for
  // the layout above.
  std::uint8_t enc_shift[kMaxBlockWords][3];
  std::uint8_t dec_shift[kMaxBlockWords][3];
  std::uint32_t enc_key[kMaxScheduleWords];
  std::uint32_t dec_key[kMaxScheduleWords];
  std::uint32_t chain[kMaxBlockWords];
  std::uint32_t chain_prev[kMaxBlockWords];

  // The tier MakeKey chose and made the schedules on; RunCBC runs the same
  // one. Not secret, and outside the key part: every tier makes the same
  // key part. Clear resets it to null. Pointer-sized, so that the object
  // ends without padding on either architecture: the test build compares a
  // cleared engine with a fresh one byte for byte.
  const zel::CipherTier* tier;
};

#endif  // ZELLIB_CIPHER_ENGINE_H
