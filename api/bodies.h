// The bodies of the three exported calls.
//
// Each makes the checks and steps of api/argument_checks.h, in the order
// written there, and stops at the first failure. `data` changes only in the
// CBC pass, its last step.
// The vector (and an encryptKeys key) come from one request each to the
// system's generator. The data probe asks the system nothing when the data
// lies in the region the vector's probe was answered from; nothing of the
// address space is remembered from one call to the next.
//
// The engine is the call's own (api/call_state.h): taken at the engine step,
// and given back when the call ends.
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

#include "api/call_state.h"

namespace zel {

int EncryptBody(CallState* call, std::uint8_t* data, int nb, int nk, std::uint8_t* iv,
                const char* key, std::uint32_t length);
int EncryptKeysBody(CallState* call, std::uint8_t* data, int nb, int nk, std::uint8_t* iv,
                    char* key, std::uint32_t length);
int DecryptBody(CallState* call, std::uint8_t* data, int nb, int nk, const std::uint8_t* iv,
                const char* key, std::uint32_t length);

}  // namespace zel

#endif  // ZELLIB_API_BODIES_H
