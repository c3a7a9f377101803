// The three calls libzellib.so.1 exports, each under the version ZELLIB_1
// (api/ZelLib_linux.map), and what the library does at load.
//
// A call runs its body (api/bodies_linux.h), then wipes what the body left
// outside the engine, which its destructor wiped: the stack the body's
// frames used and the vector registers. Its code goes to errno last, 0 on
// success, so that .NET's SetLastError and Python's use_errno read it as
// they read ZelLib.dll's last-error value.
//
// Nothing here touches signals, probes memory or takes a lock: a fault on a
// bad pointer is the caller's, as in any C library, and calls on many
// threads run side by side.

#include <errno.h>

#include "api/ZelLib.h"
#include "api/bodies_linux.h"
#include "cipher/cipher_path.h"
#include "cipher/secure_zero.h"
#include "cipher/vector_wipe.h"
#include "platform/tier_cap.h"

namespace {

// How deep a body's frames may reach below the exported function's: the
// deepest call, measured by painting the stack, is 7.8 KB on the table
// path (4.9 KB on the hardware path's tiers), the engine on the stack
// (4.3 KB) included; twice that. No fault handler runs inside a call, so
// nothing deeper can hold the call's values.
// tests/linux/library_calls_test.cpp checks that the burn reaches below
// everything a call wrote.
constexpr std::size_t kBodyStackBytes = 16 * 1024;

// The body's frames all lie below the exported function's frame, where the
// burn runs: the bodies are in another file and never inlined here. The
// code is placed after the wipes, which leave errno alone.
int Finish(std::uint32_t code) {
  zel::BurnStack(kBodyStackBytes);
  zel::WipeVectorRegisters();
  errno = int(code);
  return code == 0 ? 1 : 0;
}

// At load, once: the engine's tier (cipher/cipher_path.h), from CPUID and
// XCR0 under the cap ZELLIB_MAX_TIER sets (platform/tier_cap.h). No call
// asks the processor again, and every call on every thread takes the same
// tier.
__attribute__((constructor)) void ChooseTierAtLoad() {
  zel::ApplyTierCapFromEnvironment();
  static_cast<void>(zel::ActiveCipherPath());
}

}  // namespace

extern "C" int zellib_encrypt(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                              const char* key, unsigned int length) {
  return Finish(EncryptBody(data, Nb, Nk, iv, key, length));
}

extern "C" int zellib_encryptKeys(unsigned char* data, int Nb, int Nk, unsigned char* iv, char* key,
                                  unsigned int length) {
  return Finish(EncryptKeysBody(data, Nb, Nk, iv, key, length));
}

extern "C" int zellib_decrypt(unsigned char* data, int Nb, int Nk, const unsigned char* iv,
                              const char* key, unsigned int length) {
  return Finish(DecryptBody(data, Nb, Nk, iv, key, length));
}
