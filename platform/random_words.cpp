// see random_words.h

#include "platform/random_words.h"

#include <windows.h>

#include "runtime/invalid_parameter.h"
#include "testbuild/test_switches.h"

// advapi32's export, declared here under its own name (the SDK's header
// names it RtlGenRandom through a macro).
extern "C" __declspec(dllimport) BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace zel {

bool DrawRandom(std::uint8_t* out, std::size_t size) {
  if (out == nullptr || size > 64) {
    ReportInvalidParameter();
    return false;
  }
  for (std::size_t i = 0; i < size; ++i) out[i] = 0;
  // The test build may queue fixed words, which come first, and may take the
  // generator away or make it fail.
  std::size_t fixed = 0;
  for (std::uint32_t word = 0; fixed + 4 <= size && test::DrawFixedWord(&word); fixed += 4)
    for (int b = 0; b < 4; ++b) out[fixed + b] = std::uint8_t(word >> (8 * b));
  if (fixed == size) return true;
  if (test::GeneratorMissing()) {
    ReportInvalidParameter();
    return false;
  }
  if (test::GeneratorFails() || !SystemFunction036(out + fixed, ULONG(size - fixed))) {
    for (std::size_t i = 0; i < size; ++i) out[i] = 0;
    return false;
  }
  return true;
}

}  // namespace zel
