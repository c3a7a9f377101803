/* The check every consumer program makes, with the calls it was given: that
   it runs as a process of the architecture it was built for, a round trip
   through encrypt and decrypt for all nine block/key sizes, one through
   encryptKeys, and one rejected call's error code. Uses no C run-time, so a
   host linked without one can include it. Returns the number of failed
   checks. */
#ifndef ZELLIB_TESTS_ROUNDTRIP_CHECK_H
#define ZELLIB_TESTS_ROUNDTRIP_CHECK_H

#include "ZelLib.h"
#include "process_machine.h"

typedef int(__stdcall* ZelEncryptFn)(unsigned char*, int, int, unsigned char*, const char*,
                                     unsigned int);
typedef int(__stdcall* ZelEncryptKeysFn)(unsigned char*, int, int, unsigned char*, char*,
                                         unsigned int);
typedef int(__stdcall* ZelDecryptFn)(unsigned char*, int, int, const unsigned char*, const char*,
                                     unsigned int);
typedef unsigned long(__stdcall* ZelGetLastErrorFn)(void);

static int ZelRoundTripCheck(ZelEncryptFn enc, ZelEncryptKeysFn enc_keys, ZelDecryptFn dec,
                             ZelGetLastErrorFn last_error) {
  static unsigned char data[96], iv[32];
  static char key[33];
  int failures = ZelProcessIsOfBuildMachine() ? 0 : 1, nb, nk, i;
  for (nb = 4; nb <= 8; nb += 2) {
    for (nk = 4; nk <= 8; nk += 2) {
      const unsigned length = (unsigned)(4 * nb * 3);
      for (i = 0; i < 96; ++i) data[i] = (unsigned char)(i * 7 + nb + nk);
      for (i = 0; i < 33; ++i) key[i] = (char)(i < 4 * nk ? 'A' + (i + nb) % 26 : 0);
      if (!enc(data, nb, nk, iv, key, length) || last_error() != 0) ++failures;
      if (!dec(data, nb, nk, iv, key, length) || last_error() != 0) ++failures;
      for (i = 0; i < (int)length; ++i)
        if (data[i] != (unsigned char)(i * 7 + nb + nk)) ++failures;
    }
  }
  for (i = 0; i < 33; ++i) key[i] = 0;
  if (!enc_keys(data, 8, 8, iv, key, 96) || !dec(data, 8, 8, iv, key, 96)) ++failures;
  for (i = 0; i < 96; ++i)
    if (data[i] != (unsigned char)(i * 7 + 16)) ++failures;
  if (enc(data, 5, 4, iv, key, 96) != 0 || last_error() != ERR_BAD_BLOCK_SIZE) ++failures;
  if (dec(data, 4, 4, iv, key, 40) != 0 || last_error() != ERR_BAD_CIPHER_LENGTH) ++failures;
  return failures;
}

#endif /* ZELLIB_TESTS_ROUNDTRIP_CHECK_H */
