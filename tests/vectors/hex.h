// Hex text to bytes and back, for test tables and failure messages.
#ifndef ZELLIB_TESTS_HEX_H
#define ZELLIB_TESTS_HEX_H

#include <cstdint>
#include <string>
#include <vector>

namespace zel_test {

using Bytes = std::vector<std::uint8_t>;

// Parses pairs of hex digits; spaces are skipped.
inline Bytes FromHex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(std::uint8_t(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

inline std::string ToHex(const Bytes& b) {
  return ToHex(b.data(), b.size());
}

inline Bytes Prefix(const std::string& hex, std::size_t n) {
  Bytes b = FromHex(hex);
  b.resize(n);
  return b;
}

}  // namespace zel_test

#endif  // ZELLIB_TESTS_HEX_H
