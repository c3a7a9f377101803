// The module's ordinary allocator: global operator new and delete, replaced
// for this DLL alone (a PE module resolves its own operators), over the
// process heap rather than a C run-time heap the host may share.
//
// Exhaustion throws BadAllocation, a std::bad_alloc whose what() reads
// "bad allocation" whatever the statically linked C++ run-time would say.
#ifndef ZELLIB_RUNTIME_MODULE_ALLOCATOR_H
#define ZELLIB_RUNTIME_MODULE_ALLOCATOR_H

#include <new>

namespace zel {

class BadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace zel

#endif  // ZELLIB_RUNTIME_MODULE_ALLOCATOR_H
