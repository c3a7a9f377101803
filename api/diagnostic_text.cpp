// see diagnostic_text.h

#include "api/diagnostic_text.h"

#include <atomic>

#include "cipher/secure_zero.h"

char g_errorText[zel::kErrorTextSize];

namespace zel {
namespace {

std::atomic<bool> g_lineBeingWritten{false};

}  // namespace

void ClearErrorText() {
  zel::SecureZero(g_errorText, sizeof g_errorText);
}

DiagnosticLine::DiagnosticLine(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {
  // Written without a check, so size must be at least 1.
  buffer_[0] = 0;
}

void DiagnosticLine::Put(char c) {
  // The + 1 keeps a byte for the zero: with size 1025, the last character lands at index 1023.
  if (used_ + 1 >= size_) return;
  buffer_[used_++] = c;
  buffer_[used_] = 0;
}

DiagnosticLine& DiagnosticLine::Text(const char* text) {
  for (; text != nullptr && *text != 0; ++text) Put(*text);
  return *this;
}

DiagnosticLine& DiagnosticLine::Hex(std::uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  // Tests after the first digit, so 0 still gives "0"; digits come lowest first and are put in
  // reverse.
  do {
    digits[n++] = kDigits[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n > 0) Put(digits[--n]);
  return *this;
}

DiagnosticLine& DiagnosticLine::Decimal(std::int32_t value) {
  std::uint32_t magnitude = std::uint32_t(value);
  if (value < 0) {
    Put('-');
    // Negated as unsigned because -2147483648 has no positive int32 counterpart; its magnitude,
    // 2147483648, just fills the ten digits.
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) Put(digits[--n]);
  return *this;
}

DiagnosticLine& DiagnosticLine::Pointer(const void* address) {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(address);
  for (int shift = int(sizeof value) * 8 - 4; shift >= 0; shift -= 4)
    Put(kDigits[(value >> shift) & 15]);
  return *this;
}

ErrorTextLine::ErrorTextLine()
    : writing_(!g_lineBeingWritten.exchange(true)),
      line_(writing_ ? g_errorText : dropped_, writing_ ? kErrorTextSize : sizeof dropped_) {}

ErrorTextLine::~ErrorTextLine() {
  if (writing_) g_lineBeingWritten.store(false);
}

}  // namespace zel
