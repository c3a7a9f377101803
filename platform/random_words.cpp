// see random_words.h

#include "platform/random_words.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

#include "runtime/invalid_parameter.h"
#include "testbuild/test_switches.h"

namespace zel {
namespace {

using GenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);

// Only System32 is searched, so no planted copy is picked up. Systems whose
// loader predates LOAD_LIBRARY_SEARCH_SYSTEM32 refuse the flag; they get the
// library by its full System32 path instead.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  const std::size_t name_length = std::wcslen(name);
  if (length == 0 || length + 1 + name_length >= MAX_PATH) return nullptr;
  path[length] = L'\\';
  std::wmemcpy(path + length + 1, name, name_length + 1);
  return LoadLibraryW(path);
}

// Looked up on first use, not at load: loading a DLL is not allowed under the
// loader lock.
GenRandomFn FindGenerator() {
  static std::atomic<GenRandomFn> cached{nullptr};
  GenRandomFn fn = cached.load();
  if (fn != nullptr) return fn;
  HMODULE advapi = LoadSystemLibrary(test::RandomLibraryName(L"advapi32.dll"));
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
