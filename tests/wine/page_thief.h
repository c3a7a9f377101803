// A fault in the middle of a call's buffer, made from outside the DLL: a
// second thread takes a page of the buffer away once the call has written
// its first block, by which time the call's probe of the buffer has passed.
// The call must be long enough for the thread to act first; a caller sees
// from the call's result whether it did, and retries with a longer buffer.
#ifndef ZELLIB_TESTS_WINE_PAGE_THIEF_H
#define ZELLIB_TESTS_WINE_PAGE_THIEF_H

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "cipher/words.h"

namespace zel_test {

// Watches the first word of the buffer; when it changes, makes `page` (4 KiB)
// inaccessible. Gives the page back when it goes.
class PageThief {
 public:
  PageThief(std::uint8_t* first_block, std::uint8_t* page)
      : first_(first_block), page_(page), original_(zel::LoadWord(first_block)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PageThief() {
    stop_ = true;
    thread_.join();
    DWORD old;
    VirtualProtect(page_, 4096, PAGE_READWRITE, &old);
  }

 private:
  void Run() {
    while (!stop_) {
      if (zel::LoadWord(const_cast<const std::uint8_t*>(first_)) != original_) {
        DWORD old;
        VirtualProtect(page_, 4096, PAGE_NOACCESS, &old);
        return;
      }
    }
  }
  volatile std::uint8_t* first_;
  std::uint8_t* page_;
  std::uint32_t original_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zel_test

#endif  // ZELLIB_TESTS_WINE_PAGE_THIEF_H
