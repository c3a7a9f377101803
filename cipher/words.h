// Little-endian word access and rotations shared by the engine's files (and
// StoreWord by the calls that draw a vector or key a word at a time).
// In an unnamed namespace: files compiled with instruction-set flags use
// them too (the linkage rule in key_expansion.h).
#ifndef ZELLIB_CIPHER_WORDS_H
#define ZELLIB_CIPHER_WORDS_H

#include <cstdint>

namespace zel {
namespace {

// The word whose byte 0 (lowest) is p[0], as FIPS-197 lays out a column.
inline std::uint32_t LoadWord(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

inline void StoreWord(std::uint8_t* p, std::uint32_t w) {
  p[0] = std::uint8_t(w);
  p[1] = std::uint8_t(w >> 8);
  p[2] = std::uint8_t(w >> 16);
  p[3] = std::uint8_t(w >> 24);
}

inline std::uint8_t ByteOf(std::uint32_t w, int r) {
  return std::uint8_t(w >> (8 * r));
}

inline std::uint32_t RotL(std::uint32_t w, int n) {
  return (w << n) | (w >> (32 - n));
}
inline std::uint32_t RotR(std::uint32_t w, int n) {
  return (w >> n) | (w << (32 - n));
}

// ShiftRows' row offsets C0..C3 by block size (the Rijndael proposal, table
// 2): row r of a block of nb words rotates by RowOffset(nb, r) columns.
constexpr int kRowOffsets[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3, 4}};
constexpr int RowOffset(int nb, int r) {
  return kRowOffsets[(nb - 4) / 2][r];
}

// Multiplication by x (0x02) in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t XTime(std::uint8_t b) {
  return std::uint8_t((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

}  // namespace
}  // namespace zel

#endif  // ZELLIB_CIPHER_WORDS_H
