// g_errorText, the line of text of the last failure caught by a trap frame,
// and the bounded formatting that writes it.
//
// The module formats the line itself rather than through a C run-time that
// the host may share: only the few conversions the trap frame needs, each
// bounded by the buffer, a longer line cut silently at 1,024 characters.
#ifndef ZELLIB_API_DIAGNOSTIC_TEXT_H
#define ZELLIB_API_DIAGNOSTIC_TEXT_H

#include <cstddef>
#include <cstdint>

constexpr std::size_t kErrorTextSize = 1025;  // 1,024 characters and a zero byte

// All zeros from process attach until the first caught failure; cleared
// again at process detach. Written only by the trap frame.
extern char g_errorText[kErrorTextSize];

// Fills g_errorText with zero bytes.
void ClearErrorText();

// Builds a line into a fixed buffer, always zero-terminated; what does not
// fit is dropped.
class DiagnosticLine {
 public:
  DiagnosticLine(char* buffer, std::size_t size);

  DiagnosticLine& Text(const char* text);        // "%s" (null prints nothing)
  DiagnosticLine& Hex(std::uint32_t value);      // "%x": lower case, no leading zeros
  DiagnosticLine& Decimal(std::int32_t value);   // "%d"
  DiagnosticLine& Pointer(const void* address);  // "%p": upper-case, 2 * sizeof(void*) digits

 private:
  void Put(char c);
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

#endif  // ZELLIB_API_DIAGNOSTIC_TEXT_H
