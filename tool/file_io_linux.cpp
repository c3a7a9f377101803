// see file_io.h

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/random_words_linux.h"
#include "tool/file_io.h"

namespace {

// One request at most this large: write() and read() take any size_t, but
// Linux transfers at most about 2 GiB per call anyway.
constexpr std::size_t kLargestRequest = std::size_t(1) << 30;

// Names tried for a temporary file before giving up: with 64 random bits a
// clash is someone else's file, and a few are as good as a thousand.
constexpr int kTemporaryAttempts = 16;

std::string SystemMessage(const std::string& what, const std::string& shown, int error_number) {
  return what + " " + shown + " (system error " + std::to_string(error_number) + ": " +
         std::strerror(error_number) + ")";
}

// The files this run created and has not kept yet, for the signal handler:
// fixed storage, read by the handler with no allocation and no lock. They
// change only while the interrupting signals are blocked.
struct PendingFile {
  int folder;  // AT_FDCWD, or the folder's descriptor
  char name[PATH_MAX];
};
PendingFile g_pending[4];
volatile sig_atomic_t g_pending_count = 0;

const int kInterrupts[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};

extern "C" void RemovePendingFilesAndEnd(int signal_number) {
  for (sig_atomic_t i = 0; i < g_pending_count; ++i)
    unlinkat(g_pending[i].folder, g_pending[i].name, 0);
  // The handler was reset (SA_RESETHAND): the signal, delivered again once
  // this returns, ends the process as it would have without us.
  raise(signal_number);
}

// Blocks the interrupting signals for its lifetime.
class InterruptsBlocked {
 public:
  InterruptsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kInterrupts) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~InterruptsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t saved_;
};

void AddPending(int folder, const std::string& name) {
  InterruptsBlocked blocked;
  if (g_pending_count == sig_atomic_t(sizeof g_pending / sizeof g_pending[0]) ||
      name.size() >= sizeof g_pending[0].name)
    return;
  PendingFile& f = g_pending[g_pending_count];
  f.folder = folder;
  std::memcpy(f.name, name.c_str(), name.size() + 1);
  g_pending_count = g_pending_count + 1;
}

void DropPending(int folder, const std::string& name) {
  InterruptsBlocked blocked;
  for (sig_atomic_t i = 0; i < g_pending_count; ++i) {
    if (g_pending[i].folder != folder || name != g_pending[i].name) continue;
    g_pending[i] = g_pending[g_pending_count - 1];
    g_pending_count = g_pending_count - 1;
    return;
  }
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

// `path` as its folder ("." when it names none) and its last name.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const std::size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Flushes a folder's entries to the disk. A file system that cannot flush
// a folder says EINVAL: there is nothing more that could be done.
bool FlushFolder(int folder) {
  return fsync(folder) == 0 || errno == EINVAL;
}

// Creates a new file in `folder` beside `name`, with a name no one can
// predict: `name`.zelcrypt-<16 random hex digits>, another on a clash. It
// is never an existing file or a link (O_EXCL, O_NOFOLLOW). -1 with errno,
// or with errno 0 when no random name could be drawn.
int CreateTemporary(int folder, const std::string& name, mode_t mode, std::string* temporary) {
  static const char kDigits[] = "0123456789abcdef";
  // Within the longest name a folder holds (255 bytes on Linux's file systems).
  const std::string base = name.size() + 26 > 255 ? "" : name;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string suffix;
    for (int w = 0; w < 2; ++w) {
      std::uint32_t word = 0;
      if (zel::DrawRandomWord(&word) != zel::RandomDraw::kDrawn) {
        errno = 0;
        return -1;
      }
      for (int shift = 28; shift >= 0; shift -= 4) suffix += kDigits[(word >> shift) & 15];
    }
    *temporary = base + ".zelcrypt-" + suffix;
    const int fd = openat(folder, temporary->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) AddPending(folder, *temporary);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Where Linux keeps a file's access control list (POSIX.1e draft ACLs).
constexpr char kAccessAcl[] = "system.posix_acl_access";

// Gives `to` the access control list of the file `from`, as it is, or none
// when it has none: the folder's default list, which a new file gets,
// would otherwise let in users the old file did not. A file system without
// such lists has the mode alone.
bool CopyAccessAcl(const std::string& from, int to) {
  std::vector<char> value(128);
  for (;;) {
    const ssize_t n = getxattr(from.c_str(), kAccessAcl, value.data(), value.size());
    if (n >= 0) return fsetxattr(to, kAccessAcl, value.data(), std::size_t(n), 0) == 0;
    if (errno == ERANGE) {
      const ssize_t needed = getxattr(from.c_str(), kAccessAcl, nullptr, 0);
      if (needed < 0) return false;
      value.resize(std::size_t(needed) + 1);
      continue;
    }
    if (errno == ENODATA) return fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA;
    return errno == ENOTSUP;
  }
}

// Writes `data` to a new temporary file beside the file `path` reaches,
// with that file's owner, group, access control list and mode if it
// exists, and moves it over that file; then flushes the folder.
WriteStatus ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& data,
                        std::string* error) {
  std::string target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      *error = SystemMessage("cannot follow the symbolic link", Quoted(path), errno);
      return WriteStatus::kFailed;
    }
    target = resolved;
    std::free(resolved);
  }
  std::string folder_name, name;
  SplitPath(target, &folder_name, &name);
  const int folder = open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    *error = SystemMessage("cannot create a new file in the folder of", Quoted(path), errno);
    return WriteStatus::kFailed;
  }
  const bool exists = fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  std::string temporary;
  // An existing file's data never goes into a file more open than it: the
  // new file is its owner's alone until it has the old one's owner and mode.
  const int fd = CreateTemporary(folder, name, exists ? 0600 : 0666, &temporary);
  if (fd < 0) {
    *error = errno == 0
                 ? "cannot draw a random name for a new file beside " + Quoted(path)
                 : SystemMessage("cannot create a new file in the folder of", Quoted(path), errno);
    close(folder);
    return WriteStatus::kFailed;
  }
  // Owner and group first: changing them clears the set-user-ID and
  // set-group-ID bits, which the mode then sets again. A user who may not
  // give the new file the old one's owner and group (another user's file,
  // or a group the user is not in) gets a refusal rather than a file that
  // other people can read.
  const char* failed = nullptr;
  if (exists && fchown(fd, st.st_uid, st.st_gid) != 0)
    failed = "cannot give the new file the owner and group of";
  if (!failed && exists && !CopyAccessAcl(folder_name + "/" + name, fd))
    failed = "cannot give the new file the access control list of";
  if (!failed && exists && fchmod(fd, st.st_mode & 07777) != 0)
    failed = "cannot set the permissions of the new file for";
  if (!failed && !(WriteAll(fd, data.data(), data.size()) && fsync(fd) == 0))
    failed = "cannot write the new contents of";
  int saved = errno;
  if (close(fd) != 0 && !failed) {
    failed = "cannot write the new contents of";
    saved = errno;
  }
  if (!failed) {
    // Blocked, so that no interrupt between the move and forgetting the
    // created files removes a key that the data now needs.
    InterruptsBlocked blocked;
    if (renameat(folder, temporary.c_str(), folder, name.c_str()) == 0) {
      g_pending_count = 0;
    } else {
      failed = "cannot replace";
      saved = errno;
    }
  }
  if (failed) {
    *error = SystemMessage(failed, Quoted(path), saved);
    unlinkat(folder, temporary.c_str(), 0);
    DropPending(folder, temporary);
    close(folder);
    return WriteStatus::kFailed;
  }
  const bool flushed = FlushFolder(folder);
  saved = errno;
  close(folder);
  if (flushed) return WriteStatus::kDone;
  *error = Quoted(path) + " has its new contents, but its folder could not be flushed to the " +
           "disk: after a power loss it may have the old ones (system error " +
           std::to_string(saved) + ": " + std::strerror(saved) + ")";
  return WriteStatus::kNotFlushed;
}

}  // namespace

void PrepareProcess() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemovePendingFilesAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : kInterrupts) sigaddset(&action.sa_mask, s);
  for (int s : kInterrupts) {
    // A signal the caller ignores (nohup) stays ignored.
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

std::string FileIdentity(const std::string& path) {
  if (IsStandardStream(path)) return "";
  struct stat st;
  // The file a link reaches; a link that reaches nothing is a name of its own.
  if (stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0)
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  std::string folder, name;
  SplitPath(path, &folder, &name);
  if (stat(folder.c_str(), &st) == 0)
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + name;
  return "?" + path;  // nothing of it exists: it cannot be written either
}

std::string ReplaceRefusal(const std::string& path, bool in_place) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";  // a new file
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0)
    return Quoted(path) +
           " is a symbolic link to no file; zelcrypt replaces the file a link points to, never "
           "the link (name the file itself)";
  if (!S_ISREG(st.st_mode))
    return Quoted(path) + " is not a regular file; zelcrypt replaces regular files only";
  if (in_place && st.st_nlink > 1)
    return Quoted(path) + " has " + std::to_string(st.st_nlink) +
           " links; write the result elsewhere with --out";
  return "";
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

WriteStatus WriteOutput(const std::string& path, const std::vector<std::uint8_t>& data,
                        std::string* error) {
  if (!IsStandardStream(path)) return ReplaceFile(path, data, error);
  if (!WriteAll(STDOUT_FILENO, data.data(), data.size())) {
    *error = SystemMessage("cannot write", "standard output", errno);
    return WriteStatus::kFailed;
  }
  InterruptsBlocked blocked;
  g_pending_count = 0;
  return WriteStatus::kDone;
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
  AddPending(AT_FDCWD, path);
  // The umask may only take bits away; the owner must still read the key.
  bool ok = !owner_only || fchmod(fd, 0600) == 0;
  ok = ok && WriteAll(fd, data, size) && fsync(fd) == 0;
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok) {
    // The key must be on the disk before the data it decrypts.
    std::string folder_name, name;
    SplitPath(path, &folder_name, &name);
    const int folder = open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = folder >= 0 && FlushFolder(folder);
    saved = errno;
    if (folder >= 0) close(folder);
  }
  if (ok) return true;
  *error = SystemMessage("cannot write", Quoted(path), saved);
  RemoveCreatedFile(path);
  return false;
}

void RemoveCreatedFile(const std::string& path) {
  unlink(path.c_str());
  DropPending(AT_FDCWD, path);
}
