// see module_allocator.h

#include "runtime/module_allocator.h"

#include <windows.h>

#include <cstddef>

#include "testbuild/test_switches.h"

namespace {

void* Allocate(std::size_t size) {
  if (zel::test::AllocationFails()) throw zel::BadAllocation();
  void* p = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
  if (p == nullptr) throw zel::BadAllocation();
  return p;
}

void Free(void* p) {
  if (p == nullptr) return;
  zel::test::InspectFreedBlock(p);
  HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  Free(p);
}
void operator delete[](void* p) noexcept {
  Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Free(p);
}
