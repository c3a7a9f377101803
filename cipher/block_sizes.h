// The one dispatch from the run-time sizes to a tier's templates. The six
// (nb, nr) pairs are those nr = max(nb, nk) + 6 gives: 4 words with 10, 12
// or 14 rounds, 6 with 12 or 14, 8 with 14. Every tier writes its rounds as
// templates over BlockSize, so that ShiftRows' offsets, the round count and
// the register layout are constants, and reaches them through
// WithBlockSize. In an unnamed namespace: files compiled with instruction-
// set flags use it (the linkage rule in key_expansion.h).
#ifndef ZELLIB_CIPHER_BLOCK_SIZES_H
#define ZELLIB_CIPHER_BLOCK_SIZES_H

namespace zel {
namespace {

template <int Nb, int Nr>
struct BlockSize {
  static constexpr int nb = Nb;
  static constexpr int nr = Nr;
};

// f(BlockSize<nb, nr>{}), for the pair the engine's sizes give; read the
// constants as decltype(size)::nb and ::nr.
template <class F>
inline decltype(auto) WithBlockSize(int nb, int nr, F&& f) {
  if (nb == 4) {
    if (nr == 10) return f(BlockSize<4, 10>{});
    if (nr == 12) return f(BlockSize<4, 12>{});
    return f(BlockSize<4, 14>{});
  }
  if (nb == 6) {
    if (nr == 12) return f(BlockSize<6, 12>{});
    return f(BlockSize<6, 14>{});
  }
  return f(BlockSize<8, 14>{});
}

}  // namespace
}  // namespace zel

#endif  // ZELLIB_CIPHER_BLOCK_SIZES_H
