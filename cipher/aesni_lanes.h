// How many blocks the hardware path's CBC decryption runs side by side, per
// block size and architecture. CBC decryption has no chain between the
// cipher steps, so independent blocks keep the AES units busy; the best
// count depends on how many XMM registers there are to hold the states
// (8 in 32-bit code, 16 in 64-bit code) and was chosen by measurement
// (docs/benchmark.md). In 32-bit code, 1 MiB through the DLL under Wine
// (ticks per byte, 1/2/4/8 lanes): 4-word blocks 0.51/0.37/0.35/0.93,
// 6-word 2.32/1.78/2.26/1.52, 8-word 2.00/1.52/2.76/1.30 (8 lanes spill,
// but keep both AES units fed). In 64-bit code, through the x86-64 DLL under
// wine64, medians of three runs of each key size: 4-word 0.78/0.57/0.49/0.42,
// 6-word 2.65/1.90/1.69/1.68 (8 lanes the less steady: 1.52 to 2.47),
// 8-word 2.29/1.69/1.41/1.61; a wide block takes two registers, so 8 lanes
// of them spill there too. Encryption is one block at a time: each block
// needs the previous ciphertext.
#ifndef ZELLIB_CIPHER_AESNI_LANES_H
#define ZELLIB_CIPHER_AESNI_LANES_H

namespace zel {

#if defined(__x86_64__)
constexpr int kDecryptLanesX64Nb4 = 8;
constexpr int kDecryptLanesX64Nb6 = 4;
constexpr int kDecryptLanesX64Nb8 = 4;
constexpr int kDecryptLanesNb[3] = {kDecryptLanesX64Nb4, kDecryptLanesX64Nb6, kDecryptLanesX64Nb8};
#else
constexpr int kDecryptLanesX86Nb4 = 4;
constexpr int kDecryptLanesX86Nb6 = 8;
constexpr int kDecryptLanesX86Nb8 = 8;
constexpr int kDecryptLanesNb[3] = {kDecryptLanesX86Nb4, kDecryptLanesX86Nb6, kDecryptLanesX86Nb8};
#endif

// The count for blocks of Nb words (4, 6 or 8) on this architecture.
template <int Nb>
constexpr int kDecryptLanes = kDecryptLanesNb[(Nb - 4) / 2];

}  // namespace zel

#endif  // ZELLIB_CIPHER_AESNI_LANES_H
