/* A stand-in for the Linux library, for the managed wrapper's tests: the
   same three exports, which record what the wrapper passed and then end as
   the test asked. What the wrapper must do at its own boundary (check its
   arguments before any call, pass the sizes unrounded, add the zero byte
   after the key, aim at the right bytes, turn each code into its
   exception) shows here, where the real library would refuse first.

   A call that succeeds XORs its `length` bytes with 0x5A and, when it
   encrypts, writes 4 * Nb bytes 0xA0, 0xA1, ... to the vector (encryptKeys
   also 4 * Nk bytes 0xC0, 0xC1, ... to the key). A call after
   recording_fail_next(code) touches nothing, leaves `code` in errno and
   returns 0. */
#include <errno.h>
#include <string.h>

#define KEY_STRING_BYTES 33 /* the wrapper's key buffer: 32 bytes and a zero */
#define MAX_VECTOR_BYTES 32

static struct {
  int calls;
  int call; /* 1 encrypt, 2 encryptKeys, 3 decrypt */
  int nb, nk;
  unsigned int length;
  unsigned char key[KEY_STRING_BYTES];
  unsigned char iv[MAX_VECTOR_BYTES];
  unsigned int fail_with;
} last;

static int VectorBytes(int nb) {
  return nb >= 1 && nb <= 8 ? 4 * nb : 0;
}

static int Record(int call, unsigned char* data, int nb, int nk, unsigned char* iv,
                  unsigned char* key, unsigned int length) {
  unsigned int code = last.fail_with;
  unsigned int i;
  ++last.calls;
  last.call = call;
  last.nb = nb;
  last.nk = nk;
  last.length = length;
  memcpy(last.key, key, KEY_STRING_BYTES);
  memset(last.iv, 0, sizeof last.iv);
  if (call == 3) memcpy(last.iv, iv, VectorBytes(nb));
  last.fail_with = 0;
  if (code != 0) {
    errno = (int)code;
    return 0;
  }
  for (i = 0; i < length; ++i) data[i] ^= 0x5A;
  if (call != 3)
    for (i = 0; i < (unsigned)VectorBytes(nb); ++i) iv[i] = (unsigned char)(0xA0 + i);
  if (call == 2)
    for (i = 0; i < (unsigned)VectorBytes(nk); ++i) key[i] = (unsigned char)(0xC0 + i);
  errno = 0;
  return 1;
}

int zellib_encrypt(unsigned char* data, int nb, int nk, unsigned char* iv, const char* key,
                   unsigned int length) {
  return Record(1, data, nb, nk, iv, (unsigned char*)key, length);
}

int zellib_encryptKeys(unsigned char* data, int nb, int nk, unsigned char* iv, char* key,
                       unsigned int length) {
  return Record(2, data, nb, nk, iv, (unsigned char*)key, length);
}

int zellib_decrypt(unsigned char* data, int nb, int nk, const unsigned char* iv, const char* key,
                   unsigned int length) {
  return Record(3, data, nb, nk, (unsigned char*)iv, (unsigned char*)key, length);
}

/* What the tests read and set. */
void recording_fail_next(unsigned int code) {
  last.fail_with = code;
}

int recording_calls(void) {
  return last.calls;
}

/* The last call's export, sizes and length, and its key and vector bytes. */
void recording_last(int* call, int* nb, int* nk, unsigned int* length,
                    unsigned char key[KEY_STRING_BYTES], unsigned char iv[MAX_VECTOR_BYTES]) {
  *call = last.call;
  *nb = last.nb;
  *nk = last.nk;
  *length = last.length;
  memcpy(key, last.key, KEY_STRING_BYTES);
  memcpy(iv, last.iv, MAX_VECTOR_BYTES);
}
