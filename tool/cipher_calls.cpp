// see cipher_calls.h
//
// The DLL's bodies, less what only a library needs: the tool's buffers are
// its own, so they are not probed, and the engine lives for one call. Each
// chunk is one buffer operation of the engine (MakeKey, then one CBC pass,
// which clears the key part): the schedule is made again per chunk, a few
// hundred nanoseconds against the milliseconds a chunk of a few MiB takes.

#include "tool/cipher_calls.h"

#include <cstring>

#include "api/ZelLib.h"
#include "api/call_stack.h"
#include "cipher/secure_zero.h"
#include "cipher/vector_wipe.h"
#include "platform/tier_cap.h"
#include "tool/call_random.h"

namespace {

// The tool passes keys of at most 32 bytes, which have at most 32
// characters in any code page: counting bytes gives check 3 the DLL's
// result on both systems.
std::size_t KeyBytes(const char* key) {
  return std::strlen(key);
}

// One chunk's CBC pass, chained from `vector`: its frames lie below Run's,
// which burns them.
__attribute__((noinline)) void RunChunk(CAES* engine, bool encrypting, int nb, int nk,
                                        const char* key, const std::uint8_t* vector,
                                        std::uint8_t* data, std::uint32_t length) {
  engine->MakeKey(nb, nk, reinterpret_cast<const std::uint8_t*>(key));
  if (encrypting)
    engine->EncryptCBC(vector, data, length);
  else
    engine->DecryptCBC(vector, data, length);
}

}  // namespace

void PrepareCipherCalls() {
  zel::ApplyTierCapFromEnvironment();
}

CipherCall::CipherCall(zel::Call call, int nb, int nk, std::uint8_t* iv, char* key)
    : call_(call), nb_(nb), nk_(nk), iv_(iv), key_(key) {}

CipherCall::~CipherCall() {
  zel::SecureZero(chain_, sizeof chain_);
}

std::uint32_t CipherCall::Check(std::uint64_t length) const {
  const bool decrypting = call_ == zel::Call::kDecrypt;
  return zel::CheckArguments(nb_, nk_, key_, length,
                             decrypting ? ERR_BAD_CIPHER_LENGTH : ERR_BAD_LENGTH, KeyBytes);
}

std::uint32_t CipherCall::Draw() {
  if (call_ == zel::Call::kDecrypt) return 0;
  if (std::uint32_t failure = DrawCallWords(iv_, nb_)) return failure;
  if (call_ == zel::Call::kEncryptKeys)
    return DrawCallWords(reinterpret_cast<std::uint8_t*>(key_), nk_);
  return 0;
}

void CipherCall::Run(std::uint8_t* data, std::uint32_t length) {
  if (length == 0) return;
  const std::uint32_t block = block_bytes();
  const std::uint8_t* vector = started_ ? chain_ : iv_;
  const bool encrypting = call_ != zel::Call::kDecrypt;
  // Decryption chains from ciphertext, which the pass overwrites: the last
  // block is kept first. Encryption chains from the block it writes last.
  std::uint8_t next[kMaxBlockBytes];
  if (!encrypting) std::memcpy(next, data + length - block, block);
  RunChunk(&engine_, encrypting, nb_, nk_, key_, vector, data, length);
  std::memcpy(chain_, encrypting ? data + length - block : next, block);
  started_ = true;
  // What a call leaves: the frames of the pass, all below this one, and
  // the vector registers.
  zel::BurnStack(zel::kCallStackBytes);
  zel::WipeVectorRegisters();
}
