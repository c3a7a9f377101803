// The bitsliced tier: Rijndael with 4-, 6- and 8-word blocks and keys, in
// constant time on any x86 processor, with plain integer instructions.
//
// The state is held as eight bit planes, words in general-purpose
// registers (bitsliced_layout.h). SubBytes is a circuit of logic gates
// (sbox_circuit.h); ShiftRows and MixColumns are shifts, rotations and
// masks on the planes (bitsliced_rounds.h). No memory access is indexed by
// key or data and no branch depends on them: what runs, and in which
// order, depends only on nb, nk, nr and the length.
//
// Decryption fills 64-bit planes on x86-64 and 32-bit ones on x86: 4 AES
// blocks (2 wide ones) side by side, or 2 (1). Encryption is a chain, each
// block needs the one before: one block at a time goes through 32-bit
// planes on both, the rest of the planes idle.
//
// The key schedules are the engine's own words (the same words in the same
// order as the table path writes into CAES::enc_key and CAES::dec_key), so
// that the tiers' key parts can be compared byte for byte.
//
// Preconditions, not tested here (the exported calls check them first):
// nb and nk are 4, 6 or 8 and nr = max(nb, nk) + 6; `key` has 4*nk
// readable bytes; `iv` has 4*nb readable bytes; `data` has `length`
// readable and writable bytes, a whole number of 4*nb-byte blocks (maybe
// 0); each schedule has (nr + 1) * nb words.
//
// Nothing is kept in static memory. Key material may stay in the
// functions' stack frames and in registers: the caller burns the stack and
// wipes the vector registers after the call, as for every tier.
#ifndef ZELLIB_CIPHER_BITSLICED_H
#define ZELLIB_CIPHER_BITSLICED_H

#include <cstdint>

namespace zel {
namespace bitsliced {

// The forward schedule (FIPS-197 5.2, generalised to nb as in the Rijndael
// proposal) into enc_key and the reverse one of the equivalent inverse
// cipher (FIPS-197 5.3.5) into dec_key, each exactly (nr + 1) * nb words.
// The loops are key_expansion.h's; SubWord runs through the S-box circuit
// and InvMixColumns is arithmetic on the word, so no table is indexed by a
// key byte.
void MakeSchedules(int nb, int nk, int nr, const std::uint8_t* key, std::uint32_t* enc_key,
                   std::uint32_t* dec_key);

// CBC (SP 800-38A 6.2) in place over `length` bytes, chained from the
// 4*nb bytes at iv, which are only read. Encryption reads enc_key,
// decryption dec_key; each takes both so that every tier has one shape.
void EncryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
void DecryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);

// Every x86 processor can run this tier: it uses the general-purpose
// integer instructions only.
inline bool ProcessorCanRun() {
  return true;
}

}  // namespace bitsliced
}  // namespace zel

#endif  // ZELLIB_CIPHER_BITSLICED_H
