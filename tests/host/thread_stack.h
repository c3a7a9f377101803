// The calling thread's stack as the system describes it (the thread
// environment block), and calls made with a chosen amount of it left, for
// the test hosts.
#ifndef ZELLIB_TESTS_HOST_THREAD_STACK_H
#define ZELLIB_TESTS_HOST_THREAD_STACK_H

#include <windows.h>

#include <cstddef>
#include <functional>

namespace zel_test {

// The lowest address of the calling thread's stack reservation.
char* StackReservationBase();

// The page below the calling thread's stack limit (the lowest committed
// address the thread environment block names) is a guard page: the thread's
// next overflow will be raised as an exception.
bool StackGuardPageArmed();

// Bytes between the caller's stack pointer and the end of the reservation.
std::size_t StackLeft();

// Calls fn with `left` bytes between the stack pointer and the end of the
// reservation, give or take a few dozen bytes of this function's own frame.
// The thread must have more than that left.
void CallWithStackLeft(std::size_t left, const std::function<void()>& fn);

// How deep below its caller fn(): paints `span` bytes of the stack below the
// caller, runs fn, and returns the distance from the caller's stack pointer
// to the lowest byte fn changed.
std::size_t StackDepthOf(std::size_t span, const std::function<void()>& fn);

// Runs fn on a new thread with a stack reservation of `reserve` bytes and
// waits at most `timeout_ms` for it; false when it did not finish in time
// (the thread is then left blocked).
bool RunOnThread(const std::function<void()>& fn, std::size_t reserve = 1 << 20,
                 DWORD timeout_ms = 20000);

}  // namespace zel_test

#endif  // ZELLIB_TESTS_HOST_THREAD_STACK_H
