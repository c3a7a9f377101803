// see file_io.h

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tool/file_io.h"

namespace {

// One request at most this large: write() and read() take any size_t, but
// Linux transfers at most about 2 GiB per call anyway.
constexpr std::size_t kLargestRequest = std::size_t(1) << 30;

std::string SystemMessage(const std::string& what, const std::string& shown, int error_number) {
  return what + " " + shown + " (system error " + std::to_string(error_number) + ": " +
         std::strerror(error_number) + ")";
}

long long ReadSome(int fd, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, std::min(size, kLargestRequest));
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, std::min(size, kLargestRequest));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= std::size_t(put);
  }
  return true;
}

ReadStatus ReadDescriptor(int fd, const std::string& shown, std::uint64_t limit,
                          std::vector<std::uint8_t>* out, std::string* error) {
  std::uint64_t expected = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) expected = std::uint64_t(st.st_size);
  int read_error = 0;
  const ReadStatus status = ReadBounded(
      [&](std::uint8_t* buffer, std::size_t size) {
        const long long got = ReadSome(fd, buffer, size);
        if (got < 0) read_error = errno;
        return got;
      },
      limit, expected, out);
  if (status == ReadStatus::kFailed) *error = SystemMessage("cannot read", shown, read_error);
  return status;
}

// Writes `data` to a new file `temporary`, with the permissions of `path` if
// that exists, and moves it over `path`.
bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& data,
                 std::string* error) {
  const std::string temporary = path + ".zelcrypt-tmp";
  struct stat target;
  const bool exists = stat(path.c_str(), &target) == 0;
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = SystemMessage("cannot create", Quoted(temporary), errno);
    return false;
  }
  // The permissions first, so that the data is never in a file more open
  // than the one it replaces.
  const char* failed = nullptr;
  if (exists && fchmod(fd, target.st_mode & 07777) != 0) failed = "cannot set the permissions of";
  if (!failed && !(WriteAll(fd, data.data(), data.size()) && fsync(fd) == 0))
    failed = "cannot write";
  const int saved = errno;
  if (close(fd) != 0 && !failed) failed = "cannot write";
  if (!failed && rename(temporary.c_str(), path.c_str()) == 0) return true;
  *error = SystemMessage(failed ? failed : "cannot replace", Quoted(failed ? temporary : path),
                         failed ? saved : errno);
  unlink(temporary.c_str());
  return false;
}

}  // namespace

void PrepareStandardStreams() {
  signal(SIGPIPE, SIG_IGN);
}

ReadStatus ReadInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>* out,
                     std::string* error) {
  if (IsStandardStream(path))
    return ReadDescriptor(STDIN_FILENO, "standard input", limit, out, error);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = SystemMessage("cannot open", Quoted(path), errno);
    return ReadStatus::kFailed;
  }
  const ReadStatus status = ReadDescriptor(fd, Quoted(path), limit, out, error);
  close(fd);
  return status;
}

bool WriteOutput(const std::string& path, const std::vector<std::uint8_t>& data,
                 std::string* error) {
  if (!IsStandardStream(path)) return ReplaceFile(path, data, error);
  if (WriteAll(STDOUT_FILENO, data.data(), data.size())) return true;
  *error = SystemMessage("cannot write", "standard output", errno);
  return false;
}

bool CreateNewFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                   bool owner_only, std::string* error) {
  // O_EXCL refuses an existing name, a symbolic link included, even one
  // that points nowhere.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      owner_only ? 0600 : 0666);
  if (fd < 0) {
    *error =
        errno == EEXIST ? ExistsMessage(path) : SystemMessage("cannot create", Quoted(path), errno);
    return false;
  }
  // The umask may only take bits away; the owner must still read the key.
  bool ok = !owner_only || fchmod(fd, 0600) == 0;
  ok = ok && WriteAll(fd, data, size) && fsync(fd) == 0;
  const int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok) return true;
  *error = SystemMessage("cannot write", Quoted(path), saved);
  unlink(path.c_str());
  return false;
}

void RemoveCreatedFile(const std::string& path) {
  unlink(path.c_str());
}
