// ZelLib's three calls as zelcrypt makes them: in-process over the cipher
// engine, the same on both systems, and over an input of any length. One
// call of ZelLib.dll takes at most 4 GiB in one buffer; a CipherCall takes
// its data in chunks, each chained from the one before (SP 800-38A 6.2), so
// that the output is byte for byte what one call over the whole input gives.
//
// What stays the DLL's: the checks in its order with its codes
// (api/argument_checks.h), made over the input's whole length; the vector,
// and for encryptKeys the key, drawn from the system's generator as the DLL
// draws them (call_random.h); and after every chunk, as after a call, the
// engine's key part cleared, the stack the cipher used burnt and the vector
// registers zeroed. The chunks, the vector and the key are separate buffers
// of the tool's own, so the overlap check (6) cannot fail and is not made.
//
// Use: Check the length (the whole input's, or a first part of it while the
// rest is unknown), Draw once, then Run each chunk in order. Check may be
// made again over the whole length once it is known.
#ifndef ZELLIB_TOOL_CIPHER_CALLS_H
#define ZELLIB_TOOL_CIPHER_CALLS_H

#include <cstdint>

#include "api/argument_checks.h"
#include "cipher/engine.h"

// Before the first call: the engine's tier cap, read from ZELLIB_MAX_TIER
// (platform/tier_cap.h), as ZelLib.dll reads it when it is loaded.
void PrepareCipherCalls();

class CipherCall {
 public:
  // `iv` has 4*nb bytes: written by Draw for encrypt and encryptKeys, read
  // by decrypt. `key` is 4*nk key bytes and a zero byte, as ZelLib.h takes
  // it: read, and for encryptKeys written by Draw. Both outlive the call.
  CipherCall(zel::Call call, int nb, int nk, std::uint8_t* iv, char* key);
  // Wipes the engine and the chaining block.
  ~CipherCall();

  CipherCall(const CipherCall&) = delete;
  CipherCall& operator=(const CipherCall&) = delete;

  // Checks 1 to 5 over an input of `length` bytes: 0, or the code of the
  // first failure. Reads the key, writes nothing.
  std::uint32_t Check(std::uint64_t length) const;

  // Step 8: draws the vector into `iv`, and for encryptKeys then the key
  // into `key`. Nothing for decrypt. 0, or the code of a failed draw.
  std::uint32_t Draw();

  // Encrypts or decrypts the next `length` bytes of the input in place, a
  // whole number of blocks (maybe 0), chained from the chunk before; the
  // first chunk is chained from `iv`. Writes nothing but `data`.
  void Run(std::uint8_t* data, std::uint32_t length);

  // Bytes per block: 16, 24 or 32.
  std::uint32_t block_bytes() const { return 4u * std::uint32_t(nb_); }

 private:
  static constexpr int kMaxBlockBytes = 32;

  const zel::Call call_;
  const int nb_, nk_;
  std::uint8_t* const iv_;
  char* const key_;
  bool started_ = false;  // a chunk has run: chain_ holds the vector of the next
  std::uint8_t chain_[kMaxBlockBytes] = {};
  CAES engine_;
};

#endif  // ZELLIB_TOOL_CIPHER_CALLS_H
