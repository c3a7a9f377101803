// Random bytes from the system's cryptographic generator (RtlGenRandom,
// advapi32's SystemFunction036), one request per buffer; no random bytes are
// ever kept for later.
//
// The generator is bound by import: the loader maps advapi32 before the
// module's entry point runs and unmaps it with the module's last reference,
// so no call loads a library (which would also make a call's first stack
// use the loader's, far deeper than any later call's) and every load of the
// module is balanced by its unload.
#ifndef ZELLIB_PLATFORM_RANDOM_WORDS_H
#define ZELLIB_PLATFORM_RANDOM_WORDS_H

#include <cstddef>
#include <cstdint>

namespace zel {

// Fills `size` bytes at `out` (at most 64) with one request to the generator
// and returns true. Returns false, with the bytes zeroed, when the generator
// reports failure. A null `out`, or a generator that cannot be reached (only
// the test build can make it so), is a failed parameter check: it is
// reported through ReportInvalidParameter, and false is returned if that
// comes back.
//
// Whole 32-bit words, each least significant byte first, are what a caller
// asks for; the generator's bytes are stored as it delivers them.
bool DrawRandom(std::uint8_t* out, std::size_t size);

}  // namespace zel

#endif  // ZELLIB_PLATFORM_RANDOM_WORDS_H
