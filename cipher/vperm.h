// The vector-permute tier: Rijndael with 4-, 6- and 8-word blocks and keys
// on SSSE3, for processors without AES instructions. SubBytes is inversion
// in a tower field by 16-entry PSHUFB lookups (Hamburg, "Accelerating AES
// with Vector Permute Instructions", CHES 2009), with the linear maps folded
// into the lookup rows; ShiftRows is a relabelling of byte positions. No
// memory access and no branch depends on the key or the data.
//
// The schedules are the engine's own words (cipher/key_expansion.h), the
// same as the table path makes into CAES::enc_key and CAES::dec_key, so
// that either path's schedules serve the other's rounds.
//
// Preconditions (the engine's): nb and nk are 4, 6 or 8 and
// nr = max(nb, nk) + 6; enc_key and dec_key hold (nr + 1) * nb words;
// `key` has 4 * nk bytes, `iv` 4 * nb. The functions keep no key or data
// in static memory. They leave key material in their own stack frames and
// in XMM registers: the caller burns the stack and wipes the registers
// after the call.
#ifndef ZELLIB_CIPHER_VPERM_H
#define ZELLIB_CIPHER_VPERM_H

#include <cstdint>

namespace zel {
namespace vperm {

// The forward schedule (FIPS-197 5.2, generalised to nb words) and the
// reverse one of the equivalent inverse cipher (FIPS-197 5.3.5), each
// (nr + 1) * nb words. SubWord goes through the tier's S-box and
// InvMixColumns is arithmetic: no table is indexed by key bytes.
void MakeSchedules(int nb, int nk, int nr, const std::uint8_t* key, std::uint32_t* enc_key,
                   std::uint32_t* dec_key);

// CBC (SP 800-38A 6.2) in place over `length` bytes, a whole number of
// 4 * nb-byte blocks (maybe 0), chained from the 4 * nb bytes at `iv`,
// which are only read. Encryption reads enc_key, decryption dec_key.
void EncryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
void DecryptCbc(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);

// The same with SSE4.1's PBLENDVB for the bytes that 6- and 8-word blocks
// move between their two registers (faster where the processor has it).
void EncryptCbcSse41(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                     const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);
void DecryptCbcSse41(int nb, int nr, const std::uint32_t* enc_key, const std::uint32_t* dec_key,
                     const std::uint8_t* iv, std::uint8_t* data, std::uint32_t length);

// Whether this processor can run the tier (CPUID: SSSE3), and its SSE4.1
// variant (SSSE3 and SSE4.1). The functions above are compiled for those
// instructions: call them only where these say so.
bool ProcessorHasSsse3();
bool ProcessorHasSse41();

}  // namespace vperm
}  // namespace zel

#endif  // ZELLIB_CIPHER_VPERM_H
