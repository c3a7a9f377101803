// Wiping of secret memory that the optimiser must not remove.
//
// A plain memset of an object that is about to die (a destructor's last
// act, a local array before return) is a dead store the compiler may delete.
// SecureZero writes through a volatile pointer, so every byte is stored.
#ifndef ZELLIB_CIPHER_SECURE_ZERO_H
#define ZELLIB_CIPHER_SECURE_ZERO_H

#include <cstddef>

namespace zel {

// Overwrites `size` bytes at `p` with zeros; the stores are never elided.
inline void SecureZero(void* p, std::size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace zel

#endif  // ZELLIB_CIPHER_SECURE_ZERO_H
