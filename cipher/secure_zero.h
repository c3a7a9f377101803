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

// Overwrites the bytes from `begin` up to (not including) `end` with zeros,
// with the processor's string store (rep stosd, then rep stosb for the
// tail): no call into the C run-time, whose 32-bit memset takes several
// times as long over a stack's worth of bytes. The one routine every stack
// burn goes through (a call's end below its caller, through BurnStack, and
// an abandoned call's dead stack between its guard and the exception that
// unwinds it); nothing is done when `end` is not above `begin`.
inline void BurnRange(void* begin, void* end) {
  unsigned char* p = static_cast<unsigned char*>(begin);
  if (static_cast<unsigned char*>(end) <= p) return;
  std::size_t size = std::size_t(static_cast<unsigned char*>(end) - p);
  std::size_t words = size / 4;
  std::size_t tail = size % 4;
  __asm__ __volatile__("rep stosl" : "+D"(p), "+c"(words) : "a"(0) : "memory");
  __asm__ __volatile__("rep stosb" : "+D"(p), "+c"(tail) : "a"(0) : "memory");
}

// Overwrites `size` bytes of the stack just below the caller's frame, where
// the functions it has just called kept their temporaries (registers spilt
// by the block code, a processor context saved by a fault). At most 64 KiB.
// The part of them from `skip_low` up to `skip_high`, stack the caller knows
// was not written, is passed over.
void BurnStack(std::size_t size, const void* skip_low = nullptr, const void* skip_high = nullptr);

}  // namespace zel

#endif  // ZELLIB_CIPHER_SECURE_ZERO_H
