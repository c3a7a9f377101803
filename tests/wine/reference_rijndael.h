// A small byte-oriented Rijndael written straight from FIPS-197 (and, for
// 6- and 8-word blocks, the Rijndael proposal), for the residue test: it
// shares nothing with the engine, and besides the result it hands back every
// state a block passes through and both key schedules, which are what a call
// must not leave behind.
//
// State layout as in FIPS-197: block byte 4c + r is row r of column c.
#ifndef ZELLIB_TESTS_WINE_REFERENCE_RIJNDAEL_H
#define ZELLIB_TESTS_WINE_REFERENCE_RIJNDAEL_H

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zel_test {

// One state: nb words of 4 bytes (the first 4 * nb bytes are used).
struct State {
  int nb;
  std::array<std::uint8_t, 32> bytes;
};

class ReferenceRijndael {
 public:
  // Expands `key` (4 * nk bytes) for blocks of `nb` words.
  ReferenceRijndael(int nb, int nk, const std::uint8_t* key) : nb_(nb), nk_(nk) {
    nr_ = (nb > nk ? nb : nk) + 6;
    Expand(key);
  }

  int rounds() const { return nr_; }
  // Round k of the forward schedule is words k*nb .. k*nb + nb - 1; the
  // reverse one is that of the equivalent inverse cipher (FIPS-197 5.3.5).
  const std::vector<std::uint32_t>& forward_schedule() const { return forward_; }
  const std::vector<std::uint32_t>& reverse_schedule() const { return reverse_; }

  // Called with every state of a block: for encryption the block XORed with
  // the chain value, then the state entering each round (the ciphertext is
  // public and left out); for decryption the state entering each round of the
  // equivalent inverse cipher, its output, and the plaintext.
  using StateSink = std::function<void(std::size_t block, const State&)>;

  // CBC (NIST SP 800-38A 6.2) in place over `length` bytes.
  void EncryptCbc(const std::uint8_t* iv, std::uint8_t* data, std::size_t length,
                  const StateSink& sink) const {
    const std::size_t block = 4 * std::size_t(nb_);
    State chain = Load(iv);
    for (std::size_t at = 0, index = 0; at < length; at += block, ++index) {
      State s = Load(data + at);
      Xor(s, chain);
      sink(index, s);
      AddRoundKey(s, forward_, 0);
      for (int k = 1; k <= nr_; ++k) {
        sink(index, s);
        SubBytes(s, false);
        ShiftRows(s, false);
        if (k < nr_) MixColumns(s, false);
        AddRoundKey(s, forward_, k);
      }
      Store(s, data + at);
      chain = s;
    }
  }

  void DecryptCbc(const std::uint8_t* iv, std::uint8_t* data, std::size_t length,
                  const StateSink& sink) const {
    const std::size_t block = 4 * std::size_t(nb_);
    State chain = Load(iv);
    for (std::size_t at = 0, index = 0; at < length; at += block, ++index) {
      const State cipher = Load(data + at);
      State s = cipher;
      AddRoundKey(s, reverse_, 0);
      for (int k = 1; k <= nr_; ++k) {
        sink(index, s);
        SubBytes(s, true);
        ShiftRows(s, true);
        if (k < nr_) MixColumns(s, true);
        AddRoundKey(s, reverse_, k);
      }
      sink(index, s);
      Xor(s, chain);
      sink(index, s);
      Store(s, data + at);
      chain = cipher;
    }
  }

  // Row offsets of ShiftRows for rows 0 to 3.
  static std::array<int, 4> RowOffsets(int nb) {
    return nb == 8 ? std::array<int, 4>{0, 1, 3, 4} : std::array<int, 4>{0, 1, 2, 3};
  }

  // GF(2^8) product modulo x^8 + x^4 + x^3 + x + 1, bit by bit.
  static std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t p = 0;
    for (int i = 0; i < 8; ++i, b >>= 1) {
      if (b & 1) p ^= a;
      a = std::uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    }
    return p;
  }

 private:
  // FIPS-197 5.1.1: the inverse (found by search), then the affine map.
  static std::uint8_t SBox(std::uint8_t x) {
    std::uint8_t inv = 0;
    for (int y = 1; y < 256 && x != 0; ++y)
      if (Mul(x, std::uint8_t(y)) == 1) inv = std::uint8_t(y);
    std::uint8_t s = 0x63;
    for (int i = 0; i < 5; ++i) s ^= std::uint8_t((inv << i) | (inv >> ((8 - i) & 7)));
    return s;
  }

  static const std::array<std::uint8_t, 256>& Box(bool inverse) {
    static const auto boxes = [] {
      std::array<std::array<std::uint8_t, 256>, 2> b{};
      for (int x = 0; x < 256; ++x) {
        b[0][x] = SBox(std::uint8_t(x));
        b[1][b[0][x]] = std::uint8_t(x);
      }
      return b;
    }();
    return boxes[inverse ? 1 : 0];
  }

  State Load(const std::uint8_t* p) const {
    State s{nb_, {}};
    for (int i = 0; i < 4 * nb_; ++i) s.bytes[i] = p[i];
    return s;
  }
  void Store(const State& s, std::uint8_t* p) const {
    for (int i = 0; i < 4 * nb_; ++i) p[i] = s.bytes[i];
  }
  void Xor(State& s, const State& t) const {
    for (int i = 0; i < 4 * nb_; ++i) s.bytes[i] ^= t.bytes[i];
  }
  void AddRoundKey(State& s, const std::vector<std::uint32_t>& w, int round) const {
    // (nb_ is at most 8; the bound spells that out for GCC's overflow check.)
    for (int c = 0; c < nb_ && c < 8; ++c)
      for (int r = 0; r < 4; ++r) s.bytes[4 * c + r] ^= std::uint8_t(w[round * nb_ + c] >> (8 * r));
  }
  void SubBytes(State& s, bool inverse) const {
    for (int i = 0; i < 4 * nb_; ++i) s.bytes[i] = Box(inverse)[s.bytes[i]];
  }
  // Row r moves left by its offset (right when inverse).
  void ShiftRows(State& s, bool inverse) const {
    const State in = s;
    const auto offsets = RowOffsets(nb_);
    for (int c = 0; c < nb_; ++c)
      for (int r = 1; r < 4; ++r) {
        const int from = inverse ? (c - offsets[r] + nb_) % nb_ : (c + offsets[r]) % nb_;
        s.bytes[4 * c + r] = in.bytes[4 * from + r];
      }
  }
  static void MixColumn(std::uint8_t* col, bool inverse) {
    const std::uint8_t m[4] = {2, 3, 1, 1}, im[4] = {0x0E, 0x0B, 0x0D, 0x09};
    const std::uint8_t* row = inverse ? im : m;
    std::uint8_t in[4] = {col[0], col[1], col[2], col[3]};
    for (int r = 0; r < 4; ++r) {
      std::uint8_t v = 0;
      for (int k = 0; k < 4; ++k) v ^= Mul(row[(k - r + 4) % 4], in[k]);
      col[r] = v;
    }
  }
  void MixColumns(State& s, bool inverse) const {
    for (int c = 0; c < nb_; ++c) MixColumn(&s.bytes[4 * c], inverse);
  }

  static std::uint32_t SubWord(std::uint32_t w) {
    std::uint32_t out = 0;
    for (int r = 0; r < 4; ++r) out |= std::uint32_t(Box(false)[(w >> (8 * r)) & 0xFF]) << (8 * r);
    return out;
  }

  // FIPS-197 5.2, with (nr + 1) * nb words; then the reverse schedule.
  void Expand(const std::uint8_t* key) {
    const int total = (nr_ + 1) * nb_;
    forward_.assign(std::size_t(total), 0);
    for (int i = 0; i < nk_ && i < total; ++i)
      forward_[i] = std::uint32_t(key[4 * i]) | std::uint32_t(key[4 * i + 1]) << 8 |
                    std::uint32_t(key[4 * i + 2]) << 16 | std::uint32_t(key[4 * i + 3]) << 24;
    std::uint8_t rcon = 1;
    for (int i = nk_; i < total; ++i) {
      std::uint32_t t = forward_[i - 1];
      if (i % nk_ == 0) {
        t = SubWord((t >> 8) | (t << 24)) ^ rcon;
        rcon = Mul(rcon, 2);
      } else if (nk_ > 6 && i % nk_ == 4) {
        t = SubWord(t);
      }
      forward_[i] = forward_[i - nk_] ^ t;
    }
    reverse_.assign(std::size_t(total), 0);
    for (int k = 0; k <= nr_; ++k)
      for (int c = 0; c < nb_; ++c) {
        std::uint32_t w = forward_[(nr_ - k) * nb_ + c];
        if (k > 0 && k < nr_) {
          std::uint8_t col[4] = {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16),
                                 std::uint8_t(w >> 24)};
          MixColumn(col, true);
          w = std::uint32_t(col[0]) | std::uint32_t(col[1]) << 8 | std::uint32_t(col[2]) << 16 |
              std::uint32_t(col[3]) << 24;
        }
        reverse_[k * nb_ + c] = w;
      }
  }

  int nb_, nk_, nr_;
  std::vector<std::uint32_t> forward_, reverse_;
};

}  // namespace zel_test

#endif  // ZELLIB_TESTS_WINE_REFERENCE_RIJNDAEL_H
