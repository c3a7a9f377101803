// see file_io.h
//
// The standard streams are used through their Windows handles, which carry
// bytes as they are: the C run-time's text mode (CR LF, Ctrl-Z) never
// touches the data.

#include <windows.h>

#include <algorithm>

#include "tool/file_io.h"

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestRequest = std::size_t(1) << 30;

// "<what> <shown> (system error N: <the system's text>)".
std::string SystemMessage(const std::string& what, const std::string& shown, DWORD code) {
  char text[256] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
  std::string message = what + " " + shown + " (system error " + std::to_string(code);
  if (n > 0) message += ": " + std::string(text, n);
  return message + ")";
}

bool WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    DWORD put = 0;
    if (!WriteFile(handle, data, DWORD(std::min(size, kLargestRequest)), &put, nullptr) || put == 0)
      return false;
    data += put;
    size -= put;
  }
  return true;
}

ReadStatus ReadHandle(HANDLE handle, const std::string& shown, std::uint64_t limit,
                      std::vector<std::uint8_t>* out, std::string* error) {
  std::uint64_t expected = 0;
  LARGE_INTEGER size;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size))
    expected = std::uint64_t(size.QuadPart);
  DWORD read_error = 0;
  const ReadStatus status = ReadBounded(
      [&](std::uint8_t* buffer, std::size_t request) -> long long {
        DWORD got = 0;
        if (ReadFile(handle, buffer, DWORD(std::min(request, kLargestRequest)), &got, nullptr))
          return got;
        read_error = GetLastError();
        return read_error == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe's writer has finished
      },
      limit, expected, out);
  if (status == ReadStatus::kFailed) *error = SystemMessage("cannot read", shown, read_error);
  return status;
}

bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& data,
                 std::string* error) {
  const std::string temporary = path + ".zelcrypt-tmp";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemMessage("cannot create", Quoted(temporary), GetLastError());
    return false;
  }
  bool ok = WriteAll(file, data.data(), data.size()) && FlushFileBuffers(file);
  DWORD code = GetLastError();
  CloseHandle(file);
  if (ok && MoveFileExA(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (ok) code = GetLastError();
  *error = SystemMessage(ok ? "cannot replace" : "cannot write", Quoted(path), code);
  DeleteFileA(temporary.c_str());
  return false;
}

}  // namespace

void PrepareStandardStreams() {}

ReadStatus ReadInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>* out,
                     std::string* error) {
  if (IsStandardStream(path))
    return ReadHandle(GetStdHandle(STD_INPUT_HANDLE), "standard input", limit, out, error);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemMessage("cannot open", Quoted(path), GetLastError());
    return ReadStatus::kFailed;
  }
  const ReadStatus status = ReadHandle(file, Quoted(path), limit, out, error);
  CloseHandle(file);
  return status;
}

bool WriteOutput(const std::string& path, const std::vector<std::uint8_t>& data,
                 std::string* error) {
  if (!IsStandardStream(path)) return ReplaceFile(path, data, error);
  if (WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), data.data(), data.size())) return true;
  *error = SystemMessage("cannot write", "standard output", GetLastError());
  return false;
}

bool CreateNewFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                   bool /*owner_only*/, std::string* error) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                 ? ExistsMessage(path)
                 : SystemMessage("cannot create", Quoted(path), code);
    return false;
  }
  const bool ok = WriteAll(file, data, size) && FlushFileBuffers(file);
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (ok) return true;
  *error = SystemMessage("cannot write", Quoted(path), code);
  DeleteFileA(path.c_str());
  return false;
}

void RemoveCreatedFile(const std::string& path) {
  DeleteFileA(path.c_str());
}
