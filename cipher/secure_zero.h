// Wiping of secret memory that the optimiser must not remove.
//
// A plain memset of an object that is about to die (a destructor's last
// act, a local array before return) is a dead store the compiler may delete.
// SecureZero follows the memset with an empty asm statement that takes the
// pointer and clobbers memory: the compiler must assume the zeros are read,
// so it keeps the stores, and the memset stays as fast as any other.
#ifndef ZELLIB_CIPHER_SECURE_ZERO_H
#define ZELLIB_CIPHER_SECURE_ZERO_H

#include <cstddef>
#include <cstring>

namespace zel {

// Overwrites `size` bytes at `p` with zeros; the stores are never elided.
inline void SecureZero(void* p, std::size_t size) {
  std::memset(p, 0, size);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Overwrites the dead stack [low, high) with zeros: stack that frames which
// are gone used, none of it the caller's own or below it. The one burn
// routine: a call's end burns through it below its caller (BurnStack), and
// an abandoned call the part between its guard and the exception that
// unwinds it.
void BurnStackRange(void* low, void* high);

// Overwrites `size` bytes of the stack just below the caller's frame, where
// the functions it has just called kept their temporaries (registers spilt
// by the block code, a processor context saved by a fault). At most 64 KiB.
void BurnStack(std::size_t size);

}  // namespace zel

#endif  // ZELLIB_CIPHER_SECURE_ZERO_H
