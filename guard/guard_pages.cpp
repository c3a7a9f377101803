// see guard_pages.h

#include "guard/guard_pages.h"

#include <cstdint>

#include "platform/last_error.h"
#include "platform/thread_block.h"

namespace zel {
namespace {

constexpr std::uintptr_t kPage = 4096;

void* PageOf(const void* p) {
  return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1));
}

// Adds PAGE_GUARD to a committed page that lacks it.
void Guard(void* page) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(page, &info, sizeof info) != sizeof info) return;
  if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return;
  DWORD old;
  VirtualProtect(page, kPage, info.Protect | PAGE_GUARD, &old);
}

// Stack that the two queries below may take under the caller.
constexpr std::uintptr_t kQueryStack = 2048;

// The overflow committed the last guard page of the stack: its limit, the
// lowest committed address, is that page. It lies below the stack pointer
// now that the frames down there are gone, and the queries must not reach
// it once it is a guard page again.
void RearmStackGuard() {
  const ThreadStack stack = CurrentThreadStack();
  unsigned char* page = static_cast<unsigned char*>(PageOf(stack.limit));
  const unsigned char* sp = static_cast<unsigned char*>(__builtin_frame_address(0));
  if (page <= stack.reservation || page + kPage + kQueryStack > sp) return;
  Guard(page);
}

}  // namespace

void RearmGuardPage(const EXCEPTION_RECORD& record) {
  const KeepLastError saved;
  if (record.ExceptionCode == STATUS_STACK_OVERFLOW) {
    RearmStackGuard();
  } else if (record.ExceptionCode == STATUS_GUARD_PAGE_VIOLATION && record.NumberParameters >= 2) {
    Guard(PageOf(reinterpret_cast<const void*>(record.ExceptionInformation[1])));
  }
}

}  // namespace zel
