// Memory a host commits on demand, for the test hosts: a reserved range
// whose pages the host's own vectored handler (first in line) commits,
// read-write, when an access faults in them, and resumes the access. One
// range at a time; the handler is registered for the range's lifetime.
#ifndef ZELLIB_TESTS_HOST_ON_DEMAND_MEMORY_H
#define ZELLIB_TESTS_HOST_ON_DEMAND_MEMORY_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zel_test {

class OnDemandMemory {
 public:
  explicit OnDemandMemory(std::size_t bytes)
      : data_(static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE))),
        bytes_(bytes) {
    current_ = this;
    handler_ = AddVectoredExceptionHandler(1, CommitOnDemand);
  }
  ~OnDemandMemory() {
    RemoveVectoredExceptionHandler(handler_);
    current_ = nullptr;
    if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
  }
  OnDemandMemory(const OnDemandMemory&) = delete;
  OnDemandMemory& operator=(const OnDemandMemory&) = delete;

  char* data() const { return data_; }
  // The lowest frame address the handler ran at, 0 while it has not run:
  // that frame, and the stack below it, are the handler's own.
  std::uintptr_t lowest_handler_frame() const { return lowest_frame_; }

 private:
  __attribute__((noinline)) static LONG CALLBACK CommitOnDemand(EXCEPTION_POINTERS* info) {
    OnDemandMemory* self = current_;
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (self == nullptr || r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        r->NumberParameters < 2)
      return EXCEPTION_CONTINUE_SEARCH;
    char* at = reinterpret_cast<char*>(r->ExceptionInformation[1]);
    if (at < self->data_ || at >= self->data_ + self->bytes_) return EXCEPTION_CONTINUE_SEARCH;
    const std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (self->lowest_frame_ == 0 || frame < self->lowest_frame_) self->lowest_frame_ = frame;
    VirtualAlloc(
        reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) & ~std::uintptr_t(4095)), 4096,
        MEM_COMMIT, PAGE_READWRITE);
    return EXCEPTION_CONTINUE_EXECUTION;
  }

  static inline OnDemandMemory* current_ = nullptr;
  char* data_;
  std::size_t bytes_;
  PVOID handler_ = nullptr;
  std::uintptr_t lowest_frame_ = 0;
};

}  // namespace zel_test

#endif  // ZELLIB_TESTS_HOST_ON_DEMAND_MEMORY_H
