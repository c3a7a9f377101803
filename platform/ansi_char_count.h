// Character count of a narrow string in the ANSI code page that was current
// when the module was loaded.
//
// The module keeps its own copy of that code page's lead-byte ranges, taken
// once at load, so the count neither depends on nor changes a shared C
// run-time's multibyte state, and does not follow later code page changes.
#ifndef ZELLIB_PLATFORM_ANSI_CHAR_COUNT_H
#define ZELLIB_PLATFORM_ANSI_CHAR_COUNT_H

#include <cstddef>

namespace zel {

// Records the lead-byte ranges of the current ANSI code page (GetACP). Called
// at process attach; until then every byte counts as one character.
void CaptureAnsiCodePage();

// The ANSI code page recorded by CaptureAnsiCodePage (0 before it ran).
unsigned int CapturedAnsiCodePage();

// Counts the characters of the zero-terminated string `s`: a lead byte and
// the byte after it count once; a lead byte right before the terminator is
// not counted. `s` is not checked: a null or unreadable string faults here.
std::size_t AnsiCharCount(const char* s);

}  // namespace zel

#endif  // ZELLIB_PLATFORM_ANSI_CHAR_COUNT_H
