// Random 32-bit words from the Linux kernel's generator (getrandom), one
// request per word, as ZelLib.dll draws them from Windows' generator; no
// random bytes are kept for later.
#ifndef ZELLIB_PLATFORM_RANDOM_WORDS_LINUX_H
#define ZELLIB_PLATFORM_RANDOM_WORDS_LINUX_H

#include <cstdint>

namespace zel {

// How a draw ended. The library's calls turn kNoGenerator into
// ERR_INVALID_PARAMETER and kFailed into ERR_FATAL, the codes ZelLib.dll
// gives for the same failures of Windows' generator.
enum class RandomDraw {
  kDrawn,
  kNoGenerator,  // the kernel has no getrandom (ENOSYS)
  kFailed,       // the kernel reported any other error
};

// Stores one random word at `word`, or 0 when the draw fails. Waits while
// the kernel's generator is not yet initialised, as getrandom does by
// default; a signal before any byte arrived is retried.
RandomDraw DrawRandomWord(std::uint32_t* word);

}  // namespace zel

#endif  // ZELLIB_PLATFORM_RANDOM_WORDS_LINUX_H
