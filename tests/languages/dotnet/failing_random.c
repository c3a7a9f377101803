/* getrandom for the managed wrapper's tests against the Linux library,
   preloaded into mono with LD_PRELOAD. It is the kernel's until the test
   calls failing_random_fail with an errno value; then every draw fails
   with it, until failing_random_fail(0). So the library's codes for a
   generator that fails (ERR_FATAL) or is missing (ERR_INVALID_PARAMETER)
   reach managed code as a real run would bring them. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

static volatile int fail_with;

void failing_random_fail(int error_number) {
  fail_with = error_number;
}

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (fail_with != 0) {
    errno = fail_with;
    return -1;
  }
  return syscall(SYS_getrandom, buffer, length, flags);
}
