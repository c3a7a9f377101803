// The bodies of the three exported calls.
//
// Each checks its arguments in a fixed order and stops at the first failure:
//   1. Nb is 4, 6 or 8                  ERR_BAD_BLOCK_SIZE
//   2. Nk is 4, 6 or 8                  ERR_BAD_KEY_SIZE
//   3. key has at most 32 characters    ERR_KEY_TOO_LONG
//   4. length is not 0                  ERR_BAD_LENGTH
//   5. length is whole blocks           ERR_BAD_LENGTH (decrypt: ERR_BAD_CIPHER_LENGTH)
// then, for encrypt and encryptKeys, probes iv (ERR_NOT_READABLE, then
// ERR_NOT_WRITABLE) and fills it with random words from one request to the
// system's generator (and the key from one more, for encryptKeys); creates
// the engine if needed and makes the key; probes data (the same two codes; a
// failure here discards the engine); and runs the CBC pass. `data` changes
// only in that pass. The data probe asks the system nothing when the data
// lies in the region the vector's probe was answered from; nothing of the
// address space is remembered from one call to the next.
//
// The module's own memory (own_memory.h) is never written: an iv or data
// buffer that overlaps it fails its probe with ERR_NOT_WRITABLE, and an
// encryptKeys key buffer that overlaps it fails the call with ERR_FATAL
// before anything is written.
//
// A body places its code on every path on which it returns and writes no
// diagnostic text. Exceptions (std::bad_alloc from creating the engine,
// InvalidParameterException from the random source) pass out to the trap
// frame, and so do faults on bad pointers that the body does not probe (the
// key, and decrypt's iv). Code run here holds no object with a destructor:
// a fault abandons its frames.
//
// A random draw that the system's generator reports as failed ends the call
// with ERR_FATAL: a call never succeeds with a vector or key that is not
// random.
#ifndef ZELLIB_API_BODIES_H
#define ZELLIB_API_BODIES_H

#include <cstdint>

class CZelLib;

int EncryptBody(CZelLib* lib, std::uint8_t* data, int nb, int nk, std::uint8_t* iv, const char* key,
                std::uint32_t length);
int EncryptKeysBody(CZelLib* lib, std::uint8_t* data, int nb, int nk, std::uint8_t* iv, char* key,
                    std::uint32_t length);
int DecryptBody(CZelLib* lib, std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                const char* key, std::uint32_t length);

#endif  // ZELLIB_API_BODIES_H
