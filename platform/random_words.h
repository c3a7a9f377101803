// Random 32-bit words from the system's cryptographic generator
// (RtlGenRandom, advapi32's SystemFunction036), one request per word; no
// random bytes are ever kept for later.
#ifndef ZELLIB_PLATFORM_RANDOM_WORDS_H
#define ZELLIB_PLATFORM_RANDOM_WORDS_H

#include <cstdint>

namespace zel {

// Stores one random word at `word` and returns true. Returns false, with 0
// stored, when the generator reports failure. A null `word`, or a system on
// which the generator cannot be found, is a failed parameter check: it is
// reported through ReportInvalidParameter, and false is returned if that
// comes back.
bool DrawRandomWord(std::uint32_t* word);

}  // namespace zel

#endif  // ZELLIB_PLATFORM_RANDOM_WORDS_H
