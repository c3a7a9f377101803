/* A host program: loads ZelLib.dll at run time, encrypts a buffer with a
   fresh random key (encryptKeys), decrypts it again and prints what it did. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "ZelLib.h"

typedef int(__stdcall* EncryptKeysFn)(unsigned char*, int, int, unsigned char*, char*,
                                      unsigned int);
typedef int(__stdcall* DecryptFn)(unsigned char*, int, int, const unsigned char*, const char*,
                                  unsigned int);

static void PrintHex(const char* label, const unsigned char* p, size_t n) {
  size_t i;
  printf("%-11s", label);
  for (i = 0; i < n; ++i) printf("%02x", p[i]);
  printf("\n");
}

int main(void) {
  enum { kNb = 4, kNk = 8 };
  static const char kMessage[] = "ZelLib round trip: 48 bytes of host data, here!";
  unsigned char data[48];
  unsigned char iv[4 * kNb];
  char key[4 * kNk + 1]; /* a zero byte after the key, as decrypt reads a string */
  HMODULE dll;
  EncryptKeysFn encrypt_keys;
  DecryptFn decrypt_fn;

  dll = LoadLibraryA("ZelLib.dll");
  if (dll == NULL) {
    fprintf(stderr, "cannot load ZelLib.dll (error %lu)\n", GetLastError());
    return 1;
  }
  encrypt_keys = (EncryptKeysFn)(void (*)(void))GetProcAddress(dll, "encryptKeys");
  decrypt_fn = (DecryptFn)(void (*)(void))GetProcAddress(dll, "decrypt");
  if (encrypt_keys == NULL || decrypt_fn == NULL) {
    fprintf(stderr, "ZelLib.dll lacks its exports\n");
    return 1;
  }

  memcpy(data, kMessage, sizeof data);
  memset(key, 0, sizeof key);
  printf("plaintext  %.48s\n", (const char*)data);
  if (!encrypt_keys(data, kNb, kNk, iv, key, sizeof data)) {
    fprintf(stderr, "encryptKeys failed: code 0x%08lx\n", GetLastError());
    return 1;
  }
  PrintHex("key", (const unsigned char*)key, 4 * kNk);
  PrintHex("iv", iv, sizeof iv);
  PrintHex("ciphertext", data, sizeof data);

  if (!decrypt_fn(data, kNb, kNk, iv, key, sizeof data)) {
    fprintf(stderr, "decrypt failed: code 0x%08lx\n", GetLastError());
    return 1;
  }
  printf("decrypted  %.48s\n", (const char*)data);
  if (memcmp(data, kMessage, sizeof data) != 0) {
    fprintf(stderr, "round trip FAILED\n");
    return 1;
  }
  printf("round trip ok (AES-256-CBC, %u bytes)\n", (unsigned)sizeof data);
  FreeLibrary(dll);
  return 0;
}
