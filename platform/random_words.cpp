// see random_words.h

#include "platform/random_words.h"

#include <windows.h>

#include <atomic>

#include "platform/invalid_parameter.h"
#include "platform/test_switches.h"

namespace zel {
namespace {

using GenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);

// Looked up on first use, not at load: loading a DLL is not allowed under the
// loader lock. Only System32 is searched, so no planted copy is picked up.
GenRandomFn FindGenerator() {
  static std::atomic<GenRandomFn> cached{nullptr};
  GenRandomFn fn = cached.load();
  if (fn != nullptr) return fn;
  HMODULE advapi = LoadLibraryExW(test::RandomLibraryName(L"advapi32.dll"), nullptr,
                                  LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (advapi == nullptr) return nullptr;
  fn = reinterpret_cast<GenRandomFn>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")));
  if (fn == nullptr) {
    FreeLibrary(advapi);
    return nullptr;
  }
  if (test::kKeepGenerator) cached.store(fn);
  return fn;
}

}  // namespace

bool DrawRandomWord(std::uint32_t* word) {
  if (word == nullptr) {
    ReportInvalidParameter();
    return false;
  }
  *word = 0;
  if (test::DrawFixedWord(word)) return true;
  GenRandomFn generate = FindGenerator();
  if (generate == nullptr) {
    ReportInvalidParameter();
    return false;
  }
  if (test::GeneratorFails() || !generate(word, sizeof *word)) {
    *word = 0;
    return false;
  }
  return true;
}

}  // namespace zel
