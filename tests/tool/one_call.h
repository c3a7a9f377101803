// One of ZelLib's calls made through zelcrypt's CipherCall as the DLL makes
// it: the checks over the whole buffer, the draw, one pass. For the tests of
// the tool's calls on both systems.
#ifndef ZELLIB_TESTS_TOOL_ONE_CALL_H
#define ZELLIB_TESTS_TOOL_ONE_CALL_H

#include <cstdint>

#include "tests/vectors/argument_cases.h"
#include "tests/vectors/hex.h"
#include "tool/cipher_calls.h"

namespace zel_test {

inline zel::Call CallOf(Op op) {
  return op == Op::kEncrypt       ? zel::Call::kEncrypt
         : op == Op::kEncryptKeys ? zel::Call::kEncryptKeys
                                  : zel::Call::kDecrypt;
}

// The call over the first `length` bytes of `data`; `key` is the key and
// its zero byte. 0 on success, else the code; a refused call touches
// nothing.
inline std::uint32_t OneCall(Op op, Bytes* data, int nb, int nk, Bytes* iv, Bytes* key,
                             std::uint32_t length) {
  CipherCall call(CallOf(op), nb, nk, iv->data(), reinterpret_cast<char*>(key->data()));
  if (std::uint32_t code = call.Check(length)) return code;
  if (std::uint32_t code = call.Draw()) return code;
  call.Run(data->data(), length);
  return 0;
}

}  // namespace zel_test

#endif  // ZELLIB_TESTS_TOOL_ONE_CALL_H
