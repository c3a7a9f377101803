// Code run on a stack of the host's own that the thread environment block
// does not describe, as a coroutine library switches to one without
// updating the thread block, for the test hosts.
#ifndef ZELLIB_TESTS_HOST_FOREIGN_STACK_H
#define ZELLIB_TESTS_HOST_FOREIGN_STACK_H

namespace zel_test {

// Runs fn(context) with the stack pointer just below `top` (16-byte aligned)
// and returns on the caller's own stack. No exception may leave fn: the
// system would find no frame of the caller's on that stack.
extern "C" void zel_test_call_on_stack(void* top, void (*fn)(void*), void* context);

}  // namespace zel_test

#endif  // ZELLIB_TESTS_HOST_FOREIGN_STACK_H
