// see file_io.h

#include "tool/file_io.h"

#include <windows.h>

namespace {

std::string SystemMessage(const std::string& what, const std::string& path) {
  return what + " '" + path + "' (system error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemMessage("cannot open", path);
    return false;
  }
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) != 0;
  if (ok && size.QuadPart >= 0x100000000LL) {
    CloseHandle(file);
    *error = "'" + path + "' is 4 GiB or larger; the library takes at most 4 GiB - 1 bytes";
    return false;
  }
  if (ok) {
    out->resize(std::size_t(size.QuadPart));
    DWORD read = 0;
    ok = out->empty() ||
         (ReadFile(file, out->data(), DWORD(out->size()), &read, nullptr) && read == out->size());
  }
  if (!ok) *error = SystemMessage("cannot read", path);
  CloseHandle(file);
  return ok;
}

bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& data,
                 std::string* error) {
  const std::string temporary = path + ".zelcrypt-tmp";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemMessage("cannot create", temporary);
    return false;
  }
  DWORD written = 0;
  bool ok = data.empty() || (WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr) &&
                             written == data.size());
  ok = ok && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok && MoveFileExA(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  *error = SystemMessage(ok ? "cannot replace" : "cannot write", path);
  DeleteFileA(temporary.c_str());
  return false;
}
