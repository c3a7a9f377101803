/* A Linux program built against the installed libzellib-dev, as a user
 * builds one (pkg-config --cflags --libs zellib, or CMake's
 * find_package(ZelLib)), that also links libcrypt and calls its old
 * compatibility function encrypt by its version (GLIBC_2.2.5), with
 * <unistd.h> read under _GNU_SOURCE: each name reaches its own library.
 * Then ZelLib's calls as a host makes them: a published answer, a round
 * trip of encryptKeys, and the codes in errno.
 * Exit code 0 when every check passed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "ZelLib.h"

/* libcrypt's encrypt, bound to its version: a program linked today can only
 * reach it so, and must never reach ZelLib's calls by that name. */
void crypt_encrypt(char block[64], int edflag);
void crypt_setkey(const char* key);
__asm__(".symver crypt_encrypt, encrypt@GLIBC_2.2.5");
__asm__(".symver crypt_setkey, setkey@GLIBC_2.2.5");

static int failures = 0;

static void check(int passed, const char* what) {
  if (!passed) {
    printf("FAIL: %s\n", what);
    ++failures;
  }
}

static int from_hex(const char* hex, unsigned char* out) {
  int n = 0;
  for (; hex[0] != 0 && hex[1] != 0; hex += 2) {
    unsigned int byte;
    sscanf(hex, "%2x", &byte);
    out[n++] = (unsigned char)byte;
  }
  return n;
}

/* The shared object that holds `function`, by its file name. */
static const char* home_of(const void* function) {
  Dl_info info;
  if (dladdr(function, &info) == 0 || info.dli_fname == NULL) return "";
  const char* slash = strrchr(info.dli_fname, '/');
  return slash != NULL ? slash + 1 : info.dli_fname;
}

int main(void) {
  check(strncmp(home_of((const void*)&zellib_decrypt), "libzellib.so.1", 14) == 0,
        "zellib_decrypt comes from libzellib.so.1");
  check(strcmp(home_of((const void*)&crypt_encrypt), "libcrypt.so.1") == 0,
        "encrypt@GLIBC_2.2.5 comes from libcrypt.so.1");

  /* libcrypt's encrypt takes 64 one-bit bytes; whatever it does with them
   * (DES, or nothing and ENOSYS where DES is gone), it is not ZelLib's. */
  char bits[64] = {0};
  errno = 0;
  crypt_setkey(bits);
  crypt_encrypt(bits, 0);
  check(errno == 0 || errno == ENOSYS, "libcrypt's encrypt ran as libcrypt's");

  /* SP 800-38A F.2.6, CBC-AES256 decryption. */
  unsigned char key[33] = {0}, iv[16], data[64], plain[64];
  from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", key);
  from_hex("000102030405060708090a0b0c0d0e0f", iv);
  from_hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
           "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b", data);
  from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710", plain);
  errno = ENOENT;
  check(zellib_decrypt(data, 4, 8, iv, (const char*)key, 64) == 1 && errno == 0,
        "zellib_decrypt succeeds and leaves errno 0");
  check(memcmp(data, plain, 64) == 0, "SP 800-38A F.2.6 decrypts");

  /* encryptKeys draws a key and a vector; decrypt restores the data. */
  unsigned char fresh[33] = {0}, vector[32];
  check(zellib_encryptKeys(data, 8, 6, vector, (char*)fresh, 64) == 1 && errno == 0,
        "zellib_encryptKeys with 256-bit blocks and a 192-bit key");
  check(memcmp(data, plain, 64) != 0, "the data is encrypted in place");
  check(zellib_decrypt(data, 8, 6, vector, (const char*)fresh, 64) == 1 &&
            memcmp(data, plain, 64) == 0,
        "zellib_decrypt restores it");

  /* A refused call: 0, its code in errno, the data as it was. */
  check(zellib_encrypt(data, 5, 8, vector, (const char*)key, 64) == 0 &&
            errno == (int)ERR_BAD_BLOCK_SIZE,
        "Nb 5 is ERR_BAD_BLOCK_SIZE in errno");
  check(zellib_decrypt(data, 4, 8, iv, (const char*)key, 40) == 0 &&
            errno == (int)ERR_BAD_CIPHER_LENGTH && memcmp(data, plain, 64) == 0,
        "40 bytes to decrypt are ERR_BAD_CIPHER_LENGTH, nothing changed");

  /* The calls through the shape the header gives for run-time linking. */
  ZelLibCipherCall enc = (ZelLibCipherCall)dlsym(RTLD_DEFAULT, "zellib_encrypt");
  check(enc != NULL && enc(data, 4, 4, vector, (char*)key, 64) == 1,
        "zellib_encrypt found by dlsym and called as a ZelLibCipherCall");

  printf("consumer: %d failed checks\n", failures);
  return failures == 0 ? 0 : 1;
}
