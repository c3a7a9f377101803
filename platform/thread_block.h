// The calling thread's environment block (TEB), for the few fields the
// module reads that no API reports: where the stack reservation starts and
// how much stack the system keeps for dispatching a stack overflow.
// Offsets are the platform's, per architecture.
#ifndef ZELLIB_PLATFORM_THREAD_BLOCK_H
#define ZELLIB_PLATFORM_THREAD_BLOCK_H

#include <windows.h>

#include <cstddef>

namespace zel {

#if defined(__x86_64__)

constexpr std::size_t kTebDeallocationStack = 0x1478;
constexpr std::size_t kTebGuaranteedStackBytes = 0x1748;
constexpr std::size_t kThreadBlockBytes = 0x2000;  // the 0x1838-byte block, in whole pages

// (The header's NtCurrentTeb trips GCC's array-bounds check.)
inline unsigned char* ThreadBlock() {
  unsigned char* teb;
  __asm__("movq %%gs:0x30, %0" : "=r"(teb));
  return teb;
}

#elif defined(__i386__)

constexpr std::size_t kTebDeallocationStack = 0xE0C;
constexpr std::size_t kTebGuaranteedStackBytes = 0xF78;
constexpr std::size_t kThreadBlockBytes = 0x1000;  // the block, in whole pages

inline unsigned char* ThreadBlock() {
  unsigned char* teb;
  __asm__("movl %%fs:0x18, %0" : "=r"(teb));
  return teb;
}

#endif

// The thread block's stack fields. On the thread's own stack or a fiber's,
// [reservation, base) is reserved for it, the system commits it downwards
// from base, and limit is the lowest committed address above the guard
// page. On a stack of the host's own that the host describes in StackBase
// and StackLimit only, reservation still names the thread's own
// (platform/stack_room.h tells the two apart).
struct ThreadStack {
  unsigned char* reservation;
  unsigned char* limit;
  unsigned char* base;
  std::size_t guaranteed;  // SetThreadStackGuarantee's value, 0 if never set
};

inline ThreadStack CurrentThreadStack() {
  unsigned char* teb = ThreadBlock();
  const NT_TIB* tib = reinterpret_cast<const NT_TIB*>(teb);
  return {*reinterpret_cast<unsigned char**>(teb + kTebDeallocationStack),
          static_cast<unsigned char*>(tib->StackLimit), static_cast<unsigned char*>(tib->StackBase),
          *reinterpret_cast<ULONG*>(teb + kTebGuaranteedStackBytes)};
}

}  // namespace zel

#endif  // ZELLIB_PLATFORM_THREAD_BLOCK_H
