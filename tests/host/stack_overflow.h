// Stack overflows as the test hosts meet them: whether the platform hands one
// to a frame handler at all (thread_stack.h tells whether a thread's stack
// still has its guard page).
//
// Wine 8's 64-bit exception dispatcher does not hand a stack overflow to any
// frame handler: when the last guard page is touched, the thread has one page
// left below the fault, the dispatcher places the fault's context there and
// runs out of stack in its own frame walk (err:virtual:virtual_setup_exception
// "stack overflow 2000 bytes ... stack 0x...0830"), before the first frame
// handler, and Wine ends the thread. It does so for a plain handler of the
// host's with no module loaded, and SetThreadStackGuarantee does not change
// it there. Tests of what a caught overflow leaves behind run where the
// platform delivers one; elsewhere they say so and check what they still can.
#ifndef ZELLIB_TESTS_HOST_STACK_OVERFLOW_H
#define ZELLIB_TESTS_HOST_STACK_OVERFLOW_H

namespace zel_test {

// Recurses until the stack overflows, under the host's own frame handler
// (host_seh.h), on a new thread; true when that handler received
// STATUS_STACK_OVERFLOW. Asked once per process.
bool PlatformDeliversStackOverflows();

}  // namespace zel_test

#endif  // ZELLIB_TESTS_HOST_STACK_OVERFLOW_H
