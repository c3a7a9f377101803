/*
 * ZelLib.h: the public interface of ZelLib.dll, a Windows library with a
 * 32-bit x86 and an x86-64 build, and of libzellib.so.1, its Linux x86-64
 * build. Both encrypt and decrypt a buffer in place with the Rijndael cipher
 * in CBC mode. With 128-bit blocks (Nb = 4) it is exactly AES-CBC of
 * FIPS-197 and NIST SP 800-38A, so its output interoperates with any AES
 * implementation.
 *
 * Calling rules, for all three functions on both systems (docs/host.md says
 * more):
 *  - Nb is the block size and Nk the key size, in 32-bit words: 4, 6 or 8
 *    (128, 192 or 256 bits), chosen on every call.
 *  - length is a whole number of blocks (a multiple of 4 * Nb bytes) and not
 *    0. There is no padding and no header. The output has exactly the
 *    input's length, and the caller keeps the vector and the key.
 *  - iv is 4 * Nb bytes. key is read as a zero-terminated string of at most
 *    32 characters AND as its first 4 * Nk bytes, which are the key. Pass a
 *    buffer of at least 4 * Nk bytes followed by a zero byte.
 *  - data, iv and key must not overlap where the call writes one of them.
 *    Such a call is refused before anything is written: ERR_FATAL when one
 *    is the key encryptKeys writes, else ERR_NOT_WRITABLE. decrypt's key may
 *    lie inside its vector.
 *  - The result is 1 on success, 0 on failure. The thread's code is then 0
 *    or one of the ERR_ codes below: GetLastError() on Windows, errno on
 *    Linux. A failure leaves `data` unchanged, except a fault during the
 *    cipher pass: the blocks before it are already processed. Such a fault
 *    comes from another thread freeing or re-protecting the buffer meanwhile.
 *
 * On Windows (ZelLib.dll):
 *  - The key's characters are counted in the process's ANSI code page at
 *    load.
 *  - A buffer the call writes may not lie in the module's own memory, the
 *    calling thread's stack below the caller's stack pointer (the call's
 *    own arguments included) or its thread block.
 *  - Calls may come from any thread, also at once. Each call in progress has
 *    an engine of its own, and no call waits for another. A call made from
 *    inside a live call on the same thread or fiber fails with ERR_FATAL. So
 *    does a call on a stack the thread block does not describe, and one
 *    with too little stack left. Needs Windows Vista or later.
 *  - ZELLIB_CALL is __stdcall on 32-bit x86. It is nothing on x86-64, which
 *    has one calling convention. Exported undecorated: ordinals 1 decrypt,
 *    2 encrypt, 3 encryptKeys. Pointers are the platform's size; Nb, Nk and
 *    length are 32 bits on both.
 *
 * On Linux (libzellib.so.1; pkg-config zellib):
 *  - The calls are named zellib_encrypt, zellib_encryptKeys and
 *    zellib_decrypt, with the same arguments: a plain "encrypt" would meet
 *    the C library's old function of that name. Their symbols carry the
 *    version ZELLIB_1.
 *  - The code is left in errno, 0 on success.
 *  - The key's characters are its bytes: Linux has no ANSI code page.
 *  - Buffers are not probed: a bad pointer faults in the caller's process,
 *    as with any C library. The library installs no signal handler.
 *  - Calls run side by side on any number of threads, each with its own
 *    engine on its own stack; the library takes no lock.
 */
#ifndef ZELLIB_H
#define ZELLIB_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32

#ifndef ZELLIB_API
#define ZELLIB_API __declspec(dllimport)
#endif

#ifndef ZELLIB_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define ZELLIB_CALL __stdcall
#else
#define ZELLIB_CALL
#endif
#endif

/*
 * Encrypts `data` in place under `key` with a fresh random vector, which is
 * written to `iv` before anything else can fail (a later failure leaves a new
 * vector in `iv` and `data` unchanged).
 */
ZELLIB_API int ZELLIB_CALL encrypt(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                   const char* key, unsigned int length);

/*
 * Like encrypt, but also draws a fresh random key: `key` must be a writable
 * buffer of at least 4 * Nk bytes holding a string of at most 32 characters
 * (a zero-filled buffer will do); its first 4 * Nk bytes receive the key.
 * Keep a zero byte after them to pass the key to decrypt.
 */
ZELLIB_API int ZELLIB_CALL encryptKeys(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                       char* key, unsigned int length);

/* Decrypts `data` in place with the vector and key used to encrypt it. */
ZELLIB_API int ZELLIB_CALL decrypt(unsigned char* data, int Nb, int Nk, const unsigned char* iv,
                                   const char* key, unsigned int length);

#else /* Linux */

#ifndef ZELLIB_API
#define ZELLIB_API
#endif
#ifndef ZELLIB_CALL
#define ZELLIB_CALL
#endif

/* encrypt, encryptKeys and decrypt as above, under their Linux names. */
ZELLIB_API int zellib_encrypt(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                              const char* key, unsigned int length);
ZELLIB_API int zellib_encryptKeys(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                  char* key, unsigned int length);
ZELLIB_API int zellib_decrypt(unsigned char* data, int Nb, int Nk, const unsigned char* iv,
                              const char* key, unsigned int length);

#endif /* _WIN32 */

/* The shape all three share, for run-time linking (GetProcAddress, dlsym). */
typedef int(ZELLIB_CALL* ZelLibCipherCall)(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                           char* key, unsigned int length);

/*
 * Codes left in the thread's last-error slot (errno on Linux). All carry
 * 0x20000000, the bit Windows reserves for application-defined codes.
 * Arguments are checked in a fixed order, and the first check that fails
 * ends the call: docs/host.md gives the order ("Calling rules").
 */
/* Argument checks: one bit each in 0x2440xxxx. */
#define ERR_BAD_LENGTH 0x24400001u        /* length 0, or (encrypt*) not whole blocks */
#define ERR_BAD_BLOCK_SIZE 0x24400002u    /* Nb is not 4, 6 or 8 */
#define ERR_BAD_KEY_SIZE 0x24400004u      /* Nk is not 4, 6 or 8 */
#define ERR_KEY_TOO_LONG 0x24400008u      /* key string has more than 32 characters */
#define ERR_ENCRYPT_FAILED 0x24400010u    /* the cipher refused the buffer (not expected) */
#define ERR_BAD_CIPHER_LENGTH 0x24400020u /* decrypt: length not whole blocks */
#define ERR_DECRYPT_FAILED 0x24400040u    /* the cipher refused the buffer (not expected) */
/* Buffer probes: 0x2400xxxx. */
#define ERR_NOT_READABLE 0x24000001u /* iv (encrypt*) or data cannot be read */
#define ERR_NOT_WRITABLE 0x24000010u /* iv (encrypt*) or data cannot be written */
/* Failures caught while the call ran. */
#define ERR_INVALID_PARAMETER 0x24010000u /* a system service refused a parameter */
#define ERR_FATAL 0x24ffffffu             /* out of memory, a fault (bad pointer), no randomness */

#ifdef __cplusplus
}
#endif

#endif /* ZELLIB_H */
