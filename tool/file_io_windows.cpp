// see file_io.h
//
// The standard streams are used through their Windows handles, which carry
// bytes as they are: the C run-time's text mode (CR LF, Ctrl-Z) never
// touches the data.

#include <windows.h>
// (after windows.h, which they need)
#include <aclapi.h>
#include <ntsecapi.h>

#include <algorithm>
#include <cwchar>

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

// A name as the wide-character calls take it: the tool's arguments are in
// the process's ANSI code page.
std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
  wide.resize(std::size_t(n - 1));
  return wide;
}

// Opens what `path` names for its attributes only, following links (or,
// with `flags` FILE_FLAG_OPEN_REPARSE_POINT, not).
HANDLE OpenForAttributes(const std::wstring& path, DWORD flags = 0) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

FileState StateOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileState state;
  state.device = info.dwVolumeSerialNumber;
  state.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  state.links = info.nNumberOfLinks;
  state.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  state.written = std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                               info.ftLastWriteTime.dwLowDateTime);
  return state;
}

// How the file that `path` reaches now differs from the file read, `read`
// (file_state.h); "" when it does not. A link there is not followed: it is
// a file of its own. False with the last error when the name cannot be
// looked at.
bool ChangedSinceRead(const std::wstring& path, const FileState& read, std::string* how) {
  HANDLE file = OpenForAttributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return false;
    *how = ChangeSinceRead(read, nullptr);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!known) {
    SetLastError(code);
    return false;
  }
  const FileState now = StateOf(info);
  *how = ChangeSinceRead(read, &now);
  return true;
}

std::string IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::string();
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         std::to_string((std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// `path` made whole (GetFullPathNameW), as its folder and its last name.
bool SplitFullPath(const std::wstring& path, std::wstring* folder, std::wstring* name) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return false;
  full.resize(got);
  const std::size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  *folder = full.substr(0, slash + 1);
  *name = full.substr(slash + 1);
  return !name->empty();
}

// The file an existing name reaches, following links: its whole path.
// False with the last error.
bool FinalPath(HANDLE handle, std::wstring* path) {
  const DWORD n = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return false;
  path->assign(n, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(handle, &(*path)[0], n, FILE_NAME_NORMALIZED);
  if (got == 0) return false;
  if (got >= n) {
    SetLastError(ERROR_MORE_DATA);
    return false;
  }
  path->resize(got);
  return true;
}

// The codes by which the system says that a path is longer than it takes.
// Wine's GetFinalPathNameByHandleW says ERROR_MORE_DATA past MAX_PATH.
bool PathTooLong(DWORD code) {
  return code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_MORE_DATA;
}

// Whether a whole path's folder (as SplitFullPath gives it) is in the
// system's device namespace: that of a device such as NUL or CON, which
// the system maps to \\.\NUL and \\.\CON, or of a pipe. A drive, a share or
// a volume reached through that namespace (\\?\C:\..., \\?\UNC\...) is a
// disk's.
bool IsDeviceFolder(const std::wstring& folder) {
  if (folder.compare(0, 4, L"\\\\.\\") != 0 && folder.compare(0, 4, L"\\\\?\\") != 0) return false;
  const std::wstring rest = folder.substr(4);
  const bool drive = rest.size() >= 2 && rest[1] == L':';
  return !drive && rest.compare(0, 4, L"UNC\\") != 0 && rest.compare(0, 7, L"Volume{") != 0;
}

// Names tried for a temporary file before giving up: with 64 random bits a
// clash is someone else's file, and a few are as good as a thousand.
constexpr int kTemporaryAttempts = 16;

// Creates a new file in `folder` (ending in a separator) beside `name`,
// with a name no one can predict: `name`.zelcrypt-<16 random hex digits>,
// another on a clash. CREATE_NEW refuses any existing name, a link among
// them, and a reparse point is not followed. INVALID_HANDLE_VALUE with the
// last error (ERROR_GEN_FAILURE when no random name could be drawn).
HANDLE CreateTemporary(const std::wstring& folder, const std::wstring& name,
                       std::wstring* temporary) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    unsigned char random[8];
    if (!RtlGenRandom(random, sizeof random)) {
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    std::wstring suffix;
    for (unsigned char byte : random) {
      suffix += kDigits[byte >> 4];
      suffix += kDigits[byte & 15];
    }
    *temporary = folder + name + L".zelcrypt-" + suffix;
    HANDLE file =
        CreateFileW(temporary->c_str(), GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD code = GetLastError();
    if (file != INVALID_HANDLE_VALUE || (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS))
      return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Marks an open file for deletion when its last handle closes, or clears
// the mark: a process that ends before the new file is in place leaves none.
bool DeleteWhenClosed(HANDLE file, bool yes) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = yes ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

// The existing file's access control list, to give the new file before any
// data is in it (ReplaceFileW would copy it only after the move). It is
// copied as it stands, entries, inherited marks and protection alike, by
// the kernel's own call: SetSecurityInfo would add the folder's
// inheritable entries to a list that had none (and Wine's does so even to
// a protected one), making the new file more open than the old.
class Permissions {
 public:
  ~Permissions() {
    if (descriptor_) LocalFree(descriptor_);
  }
  // ERROR_SUCCESS, or the reason it could not.
  DWORD Read(HANDLE file) {
    PACL dacl = nullptr;
    return GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                           nullptr, &descriptor_);
  }
  bool GiveTo(HANDLE file) const {
    return SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor_) != 0;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Moves the new file `temporary` over `target`: ReplaceFileW when the
// target exists (it keeps the target's attributes and identity), else a
// plain move, written through.
bool MoveIntoPlace(const std::wstring& temporary, const std::wstring& target, bool exists) {
  if (!exists) return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr))
    return true;
  // Without a backup name, a replacement that could not be renamed leaves
  // the target gone and the new file under its own name; a file system
  // that cannot replace says so. Both end in a plain move (the permissions
  // are the new file's already).
  const DWORD code = GetLastError();
  if (code != ERROR_UNABLE_TO_MOVE_REPLACEMENT && code != ERROR_INVALID_FUNCTION &&
      code != ERROR_NOT_SUPPORTED && code != ERROR_CALL_NOT_IMPLEMENTED)
    return false;
  return MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The named data streams of an existing file, as "name:$DATA" entries; a
// file system without streams has none.
bool NamedStreams(const std::wstring& path, std::string* first, DWORD* code) {
  WIN32_FIND_STREAM_DATA stream;
  HANDLE find = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
  if (find == INVALID_HANDLE_VALUE) {
    *code = GetLastError();
    return false;
  }
  bool found = false;
  do {
    if (std::wcscmp(stream.cStreamName, L"::$DATA") == 0) continue;
    char narrow[2 * MAX_PATH + 40] = {0};
    WideCharToMultiByte(CP_ACP, 0, stream.cStreamName, -1, narrow, sizeof narrow - 1, nullptr,
                        nullptr);
    *first = narrow;
    found = true;
  } while (!found && FindNextStreamW(find, &stream));
  FindClose(find);
  *code = ERROR_SUCCESS;
  return found;
}

}  // namespace

void PrepareProcess() {}

std::string FileIdentity(const std::string& path) {
  if (IsStandardStream(path)) return "";
  const std::wstring wide = Wide(path);
  // The file a link reaches; a link that reaches nothing is a name of its own.
  HANDLE file = OpenForAttributes(wide);
  if (file == INVALID_HANDLE_VALUE) file = OpenForAttributes(wide, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file != INVALID_HANDLE_VALUE) {
    const std::string identity = IdentityOf(file);
    CloseHandle(file);
    if (!identity.empty()) return identity;
  }
  // A new file: its folder's identity and its name, in the one case that
  // Windows' names compare in.
  std::wstring folder, name;
  if (SplitFullPath(wide, &folder, &name)) {
    HANDLE parent = OpenForAttributes(folder);
    if (parent != INVALID_HANDLE_VALUE) {
      const std::string identity = IdentityOf(parent);
      CloseHandle(parent);
      CharUpperBuffW(&name[0], DWORD(name.size()));
      std::string narrow(name.size() * 4 + 1, '\0');
      const int n = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), &narrow[0],
                                        int(narrow.size()), nullptr, nullptr);
      if (!identity.empty() && n > 0) return identity + "/" + narrow.substr(0, std::size_t(n));
    }
  }
  return "?" + path;  // nothing of it exists: it cannot be written either
}

std::string ReplaceRefusal(const std::string& path, bool in_place) {
  const std::wstring wide = Wide(path);
  HANDLE file = OpenForAttributes(wide);
  if (file == INVALID_HANDLE_VALUE) {
    HANDLE link = OpenForAttributes(wide, FILE_FLAG_OPEN_REPARSE_POINT);
    if (link == INVALID_HANDLE_VALUE) return "";  // a new file
    CloseHandle(link);
    return Quoted(path) +
           " is a symbolic link to no file; zelcrypt replaces the file a link points to, never "
           "the link (name the file itself)";
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  if (!regular)
    return Quoted(path) + " is not a regular file; zelcrypt replaces regular files only";
  if (!in_place) return "";
  if (info.nNumberOfLinks > 1)
    return Quoted(path) + " has " + std::to_string(info.nNumberOfLinks) +
           " links; write the result elsewhere with --out";
  // ReplaceFileW carries the old file's named streams into the new one:
  // the plaintext in them would stay beside the encrypted data.
  std::string stream;
  DWORD code = ERROR_SUCCESS;
  if (NamedStreams(wide, &stream, &code))
    return Quoted(path) + " has a named data stream ('" + stream +
           "'), which would stay as it is beside the encrypted data; write the result "
           "elsewhere with --out";
  // No streams at all (ERROR_HANDLE_EOF), or a file system without them.
  if (code != ERROR_SUCCESS && code != ERROR_HANDLE_EOF && code != ERROR_INVALID_PARAMETER &&
      code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED &&
      code != ERROR_CALL_NOT_IMPLEMENTED)
    return SystemMessage("cannot list the data streams of", Quoted(path), code) +
           "; write the result elsewhere with --out";
  return "";
}

std::string NewFileRefusal(const std::string& path) {
  std::wstring folder, name;
  if (!SplitFullPath(Wide(path), &folder, &name)) return "";  // CreateNewFile says why
  if (IsDeviceFolder(folder))
    return Quoted(path) + " is not a file on a disk but a device or a pipe: name a new file";
  const std::size_t colon = name.find(L':');
  if (colon != std::wstring::npos) {
    char file[2 * MAX_PATH + 1] = {0};
    WideCharToMultiByte(CP_ACP, 0, name.c_str(), int(colon), file, sizeof file - 1, nullptr,
                        nullptr);
    return Quoted(path) + " names a data stream of '" + file +
           "', not a file of its own: name a new file";
  }
  return "";
}

ReadStatus ReadInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>* out,
                     std::string* error) {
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

struct InputStream::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool owned = false;  // a file this object opened, not standard input
  bool known = false;
  std::uint64_t length = 0;
  FileState opened;
  std::string shown;
};

InputStream::InputStream() : state_(new State) {}

InputStream::~InputStream() {
  if (state_->owned) CloseHandle(state_->handle);
}

bool InputStream::Open(const std::string& path, std::string* error) {
  State& s = *state_;
  if (IsStandardStream(path)) {
    s.handle = GetStdHandle(STD_INPUT_HANDLE);
    s.shown = "standard input";
    return true;
  }
  // No one else may write the file while it is open; it may be read, and
  // its name moved, which ReplaceFileW does to a file it replaces in place
  // (it opens it for DELETE). Read from start to end: the system reads
  // ahead further.
  s.handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (s.handle == INVALID_HANDLE_VALUE) {
    *error = SystemMessage("cannot open", Quoted(path), GetLastError());
    return false;
  }
  s.owned = true;
  s.shown = Quoted(path);
  LARGE_INTEGER size;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(s.handle) == FILE_TYPE_DISK && GetFileSizeEx(s.handle, &size)) {
    s.known = true;
    s.length = std::uint64_t(size.QuadPart);
    if (GetFileInformationByHandle(s.handle, &info)) s.opened = StateOf(info);
  }
  return true;
}

bool InputStream::KnownLength(std::uint64_t* length) const {
  *length = state_->length;
  return state_->known;
}

long long InputStream::Read(std::uint8_t* buffer, std::size_t size, std::string* error) {
  DWORD got = 0;
  if (ReadFile(state_->handle, buffer, DWORD(std::min(size, kLargestRequest)), &got, nullptr))
    return got;
  const DWORD code = GetLastError();
  if (code == ERROR_BROKEN_PIPE) return 0;  // a pipe's writer has finished
  *error = SystemMessage("cannot read", state_->shown, code);
  return -1;
}

const FileState& InputStream::opened() const {
  return state_->opened;
}

struct OutputStream::State {
  bool standard = false;                 // standard output
  HANDLE handle = INVALID_HANDLE_VALUE;  // standard output, or the new file until Commit
  std::string shown;                     // the name as the user gave it, quoted
  std::wstring temporary, target;
  bool exists = false;  // the target exists: it is replaced
  std::uint64_t written = 0;
};

OutputStream::OutputStream() : state_(new State) {}

// The new file was made with the mark to delete it when it closes: one not
// committed goes with its handle.
OutputStream::~OutputStream() {
  if (!state_->standard && state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
}

bool OutputStream::Open(const std::string& path, std::string* error) {
  State& s = *state_;
  if (IsStandardStream(path)) {
    s.standard = true;
    s.handle = GetStdHandle(STD_OUTPUT_HANDLE);
    s.shown = "standard output";
    return true;
  }
  s.shown = Quoted(path);
  s.target = Wide(path);
  Permissions permissions;
  HANDLE existing = CreateFileW(s.target.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  s.exists = existing != INVALID_HANDLE_VALUE;
  if (s.exists) {
    // A link is followed: the file it reaches is replaced, in its folder.
    std::wstring final_path;
    const bool found = FinalPath(existing, &final_path);
    DWORD code = GetLastError();
    if (found) code = permissions.Read(existing);
    CloseHandle(existing);
    if (!found) {
      *error = PathTooLong(code)
                   ? SystemMessage("cannot replace",
                                   s.shown + ", whose path is too long: give a shorter one", code)
                   : SystemMessage("cannot find the whole path of", s.shown, code);
      return false;
    }
    if (code != ERROR_SUCCESS) {
      *error = SystemMessage("cannot read the permissions of", s.shown, code);
      return false;
    }
    s.target = final_path;
  }
  std::wstring folder, name;
  if (!SplitFullPath(s.target, &folder, &name)) {
    *error = SystemMessage("cannot create a new file in the folder of", s.shown, GetLastError());
    return false;
  }
  HANDLE file = CreateTemporary(folder, name, &s.temporary);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemMessage("cannot create a new file in the folder of", s.shown, GetLastError());
    return false;
  }
  s.handle = file;
  DeleteWhenClosed(file, true);
  if (s.exists && !permissions.GiveTo(file)) {
    *error = SystemMessage("cannot give the new file the permissions of", s.shown, GetLastError());
    return false;
  }
  return true;
}

bool OutputStream::Write(const std::uint8_t* data, std::size_t size, std::string* error) {
  State& s = *state_;
  if (!WriteAll(s.handle, data, size)) {
    *error = s.standard
                 ? SystemMessage("cannot write", s.shown, GetLastError())
                 : SystemMessage("cannot write the new contents of", s.shown, GetLastError());
    return false;
  }
  s.written += size;
  return true;
}

WriteStatus OutputStream::Commit(std::string* error, const InputStream* replaced) {
  State& s = *state_;
  if (s.standard) return WriteStatus::kDone;
  const char* failed = nullptr;
  DWORD code = ERROR_SUCCESS;
  std::string how;
  if (!FlushFileBuffers(s.handle)) {
    failed = "cannot write the new contents of";
    code = GetLastError();
  } else if (replaced != nullptr && !ChangedSinceRead(s.target, replaced->opened(), &how)) {
    failed = "cannot check for changes to";
    code = GetLastError();
  } else if (how.empty() && !DeleteWhenClosed(s.handle, false)) {
    failed = "cannot write the new contents of";
    code = GetLastError();
  }
  // With the mark still set after a failure or a change: the file goes.
  CloseHandle(s.handle);
  s.handle = INVALID_HANDLE_VALUE;
  if (!how.empty()) {
    *error = ChangedDuringRunMessage(s.shown, how);
    return WriteStatus::kFailed;
  }
  if (failed) {
    *error = SystemMessage(failed, s.shown, code);
    return WriteStatus::kFailed;
  }
  if (!MoveIntoPlace(s.temporary, s.target, s.exists)) {
    *error = SystemMessage("cannot replace", s.shown, GetLastError());
    DeleteFileW(s.temporary.c_str());
    return WriteStatus::kFailed;
  }
  return WriteStatus::kDone;
}

std::uint64_t OutputStream::written() const {
  return state_->written;
}
