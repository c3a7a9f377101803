// g_errorText, the line of text of the last failure caught by a trap frame,
// and the bounded formatting that writes it.
//
// The module formats the line itself rather than through a C run-time that
// the host may share: only the few conversions the trap frame needs, each
// bounded by the buffer, a longer line cut silently at 1,024 characters.
//
// Calls that fail at once on several threads write their lines one at a
// time: a failure caught while another call writes its line writes none, so
// that the buffer holds one whole line, never a mixture. Taking the turn is
// one atomic exchange, and nothing waits for it.
#ifndef ZELLIB_API_DIAGNOSTIC_TEXT_H
#define ZELLIB_API_DIAGNOSTIC_TEXT_H

#include <cstddef>
#include <cstdint>

namespace zel {

constexpr std::size_t kErrorTextSize = 1025;  // 1,024 characters and a zero byte

}  // namespace zel

// All zeros from process attach until the first caught failure; cleared
// again at process detach. Written only by the trap frame.
extern char g_errorText[zel::kErrorTextSize];

namespace zel {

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

// A new line in g_errorText, written from its first byte while this object
// lives, if no other call is writing one; else what is given to it is
// dropped.
class ErrorTextLine {
 public:
  ErrorTextLine();
  ~ErrorTextLine();

  ErrorTextLine(const ErrorTextLine&) = delete;
  ErrorTextLine& operator=(const ErrorTextLine&) = delete;

  DiagnosticLine& line() { return line_; }

 private:
  bool writing_;
  char dropped_[1];
  DiagnosticLine line_;
};

}  // namespace zel

#endif  // ZELLIB_API_DIAGNOSTIC_TEXT_H
