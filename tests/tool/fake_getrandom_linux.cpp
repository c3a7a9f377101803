// see fake_getrandom_linux.h

#include "tests/tool/fake_getrandom_linux.h"

#include <errno.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {

// Calls on many threads draw at once (tests/linux/library_calls_test.cpp).
std::mutex g_lock;
std::deque<std::uint32_t> g_words;
std::map<std::size_t, int> g_failures;  // request index -> errno
std::vector<std::size_t> g_requests;

}  // namespace

namespace zel_test {

void QueueRandomWords(const std::vector<std::uint32_t>& words) {
  const std::lock_guard<std::mutex> hold(g_lock);
  g_words.insert(g_words.end(), words.begin(), words.end());
}

void FailRandomRequest(std::size_t index, int error_number) {
  const std::lock_guard<std::mutex> hold(g_lock);
  g_failures[index] = error_number;
}

const std::vector<std::size_t>& RandomRequests() {
  return g_requests;
}

void ResetFakeRandom() {
  const std::lock_guard<std::mutex> hold(g_lock);
  g_words.clear();
  g_failures.clear();
  g_requests.clear();
}

}  // namespace zel_test

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  std::unique_lock<std::mutex> hold(g_lock);
  const auto failure = g_failures.find(g_requests.size());
  g_requests.push_back(length);
  if (failure != g_failures.end()) {
    errno = failure->second;
    return -1;
  }
  if (!g_words.empty() && length == sizeof(std::uint32_t)) {
    std::memcpy(buffer, &g_words.front(), length);
    g_words.pop_front();
    return ssize_t(length);
  }
  hold.unlock();
  return ssize_t(syscall(SYS_getrandom, buffer, length, flags));
}
