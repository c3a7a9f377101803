// Re-arming a guard page that a caught fault consumed.
//
// The system turns a guard page into an ordinary page when it is touched.
// For a thread's own stack that is how the stack grows, until the last page
// is reached: then it raises a stack overflow, and without a guard page the
// thread's next overflow ends the process instead of raising one. A
// guard-page violation elsewhere (a host's page, another thread's stack)
// leaves that page disarmed for its owner. After a guard took either fault,
// the page becomes a guard page again, as the platform's run-time does after
// a caught stack overflow.
#ifndef ZELLIB_GUARD_GUARD_PAGES_H
#define ZELLIB_GUARD_GUARD_PAGES_H

#include <windows.h>

namespace zel {

// For a STATUS_STACK_OVERFLOW on the calling thread: the lowest committed
// page of its stack is made a guard page again. For a
// STATUS_GUARD_PAGE_VIOLATION: the page at the faulting address gets its
// guard back. Any other record is left alone. Call it once the stack is
// unwound, far above the pages concerned.
void RearmGuardPage(const EXCEPTION_RECORD& record);

}  // namespace zel

#endif  // ZELLIB_GUARD_GUARD_PAGES_H
