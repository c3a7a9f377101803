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

// One read at most this large: read() takes any size_t, but Linux
// transfers at most about 2 GiB per call anyway.
constexpr std::size_t kLargestRead = std::size_t(1) << 30;

// One write at most this large. Larger writes into a crowded page cache
// were slow on the development machine: 1 GiB decrypted to a new file in
// 1.03 s in 4 MiB writes, in 0.33 s in 128 KiB ones (medians of 8,
// docs/benchmark.md). With room in the cache, the two took the same.
constexpr std::size_t kLargestWrite = std::size_t(128) << 10;

// Names tried for a temporary file before giving up: with 64 random bits a
// clash is someone else's file, and a few are as good as a thousand.
constexpr int kTemporaryAttempts = 16;

std::string SystemMessage(const std::string& what, const std::string& shown, int error_number) {
  return what + " " + shown + " (system error " + std::to_string(error_number) + ": " +
         std::strerror(error_number) + ")";
}

// The files this run created and has not kept yet, for the signal handler:
// fixed storage, read by the handler with no allocation and no lock. They
// change only while the interrupting signals are blocked. A signal may be
// taken by any thread, and sigprocmask blocks it for the calling thread
// alone: so entries are added and removed only while the process has one
// thread (before and after the pipeline's reader and writer run), and the
// writer only empties the list, with one store.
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

// Removes a temporary file of this run and forgets it.
void RemoveTemporary(int folder, std::string* temporary) {
  if (temporary->empty()) return;
  unlinkat(folder, temporary->c_str(), 0);
  DropPending(folder, *temporary);
  temporary->clear();
}

long long ReadOnce(int fd, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, std::min(size, kLargestRead));
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, std::min(size, kLargestWrite));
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
        const long long got = ReadOnce(fd, buffer, size);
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

// The file that an existing `path` reaches, following links; `path` itself
// when it does not exist. False with a message in `error`.
bool ResolveTarget(const std::string& path, std::string* target, std::string* error) {
  *target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    *error = SystemMessage("cannot follow the symbolic link", Quoted(path), errno);
    return false;
  }
  *target = resolved;
  std::free(resolved);
  return true;
}

// Gives the new file `fd` the owner, group, access control list and mode of
// the file `name` in `folder_name` (described by `st`); the reason it could
// not, or nullptr. Owner and group first: changing them clears the
// set-user-ID and set-group-ID bits, which the mode then sets again. A user
// who may not give the new file the old one's owner and group (another
// user's file, or a group the user is not in) gets a refusal rather than a
// file that other people can read.
const char* GivePermissions(int fd, const std::string& folder_name, const std::string& name,
                            const struct stat& st) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0)
    return "cannot give the new file the owner and group of";
  if (!CopyAccessAcl(folder_name + "/" + name, fd))
    return "cannot give the new file the access control list of";
  if (fchmod(fd, st.st_mode & 07777) != 0) return "cannot set the permissions of the new file for";
  return nullptr;
}

FileState StateOf(const struct stat& st) {
  FileState state;
  state.device = std::uint64_t(st.st_dev);
  state.file = std::uint64_t(st.st_ino);
  state.links = std::uint64_t(st.st_nlink);
  state.size = std::uint64_t(st.st_size);
  state.written = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return state;
}

// How the file that `name` in `folder` reaches now differs from the file
// read, `read` (file_state.h); "" when it does not. False with errno when
// the name cannot be looked at.
bool ChangedSinceRead(int folder, const std::string& name, const FileState& read,
                      std::string* how) {
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const FileState now = StateOf(st);
    *how = ChangeSinceRead(read, &now);
    return true;
  }
  if (errno != ENOENT) return false;
  *how = ChangeSinceRead(read, nullptr);
  return true;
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

std::string NewFileRefusal(const std::string& /*path*/) {
  return "";
}

ReadStatus ReadInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>* out,
                     std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = SystemMessage("cannot open", Quoted(path), errno);
    return ReadStatus::kFailed;
  }
  const ReadStatus status = ReadDescriptor(fd, Quoted(path), limit, out, error);
  close(fd);
  return status;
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

struct InputStream::State {
  int fd = -1;
  bool owned = false;  // a file this object opened, not standard input
  bool known = false;
  std::uint64_t length = 0;
  FileState opened;
  std::string shown;
};

InputStream::InputStream() : state_(new State) {}

InputStream::~InputStream() {
  if (state_->owned) close(state_->fd);
}

bool InputStream::Open(const std::string& path, std::string* error) {
  State& s = *state_;
  if (IsStandardStream(path)) {
    s.fd = STDIN_FILENO;
    s.shown = "standard input";
    return true;
  }
  s.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (s.fd < 0) {
    *error = SystemMessage("cannot open", Quoted(path), errno);
    return false;
  }
  s.owned = true;
  s.shown = Quoted(path);
  struct stat st;
  if (fstat(s.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    s.known = true;
    s.length = std::uint64_t(st.st_size);
    s.opened = StateOf(st);
    // The kernel reads ahead further for a file read from start to end.
    posix_fadvise(s.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return true;
}

bool InputStream::KnownLength(std::uint64_t* length) const {
  *length = state_->length;
  return state_->known;
}

long long InputStream::Read(std::uint8_t* buffer, std::size_t size, std::string* error) {
  const long long got = ReadOnce(state_->fd, buffer, size);
  if (got < 0) *error = SystemMessage("cannot read", state_->shown, errno);
  return got;
}

const FileState& InputStream::opened() const {
  return state_->opened;
}

struct OutputStream::State {
  bool standard = false;  // standard output
  std::string shown;      // the name as the user gave it, quoted
  int folder = -1;        // the new file's folder
  int fd = -1;            // the new file, until Commit
  std::string temporary;  // its name in the folder
  std::string name;       // the name it replaces
  std::uint64_t written = 0;
  bool committed = false;
};

OutputStream::OutputStream() : state_(new State) {}

OutputStream::~OutputStream() {
  State& s = *state_;
  if (s.fd >= 0) close(s.fd);
  if (!s.committed) RemoveTemporary(s.folder, &s.temporary);
  if (s.folder >= 0) close(s.folder);
}

bool OutputStream::Open(const std::string& path, std::string* error) {
  State& s = *state_;
  if (IsStandardStream(path)) {
    s.standard = true;
    s.shown = "standard output";
    return true;
  }
  s.shown = Quoted(path);
  std::string target, folder_name;
  if (!ResolveTarget(path, &target, error)) return false;
  SplitPath(target, &folder_name, &s.name);
  s.folder = open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.folder < 0) {
    *error = SystemMessage("cannot create a new file in the folder of", s.shown, errno);
    return false;
  }
  struct stat st;
  const bool exists = fstatat(s.folder, s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // An existing file's data never goes into a file more open than it: the
  // new file is its owner's alone until it has the old one's owner and mode.
  std::string temporary;
  s.fd = CreateTemporary(s.folder, s.name, exists ? 0600 : 0666, &temporary);
  if (s.fd < 0) {
    *error = errno == 0
                 ? "cannot draw a random name for a new file beside " + s.shown
                 : SystemMessage("cannot create a new file in the folder of", s.shown, errno);
    return false;
  }
  s.temporary = temporary;
  if (const char* failed = exists ? GivePermissions(s.fd, folder_name, s.name, st) : nullptr) {
    *error = SystemMessage(failed, s.shown, errno);
    return false;
  }
  return true;
}

bool OutputStream::Write(const std::uint8_t* data, std::size_t size, std::string* error) {
  State& s = *state_;
  const int fd = s.standard ? STDOUT_FILENO : s.fd;
  if (!WriteAll(fd, data, size)) {
    *error = s.standard ? SystemMessage("cannot write", s.shown, errno)
                        : SystemMessage("cannot write the new contents of", s.shown, errno);
    return false;
  }
  // The disk starts on these bytes now, while the cipher runs on the next
  // ones, rather than all at Commit's flush: a hint, which a file system
  // may ignore (1 GiB decrypted in 0.43 s against 0.51 s, docs/benchmark.md).
  if (!s.standard) sync_file_range(fd, off_t(s.written), off_t(size), SYNC_FILE_RANGE_WRITE);
  s.written += size;
  if (s.standard && size > 0) {
    // The data has left: the key and vector files it needs stay.
    InterruptsBlocked blocked;
    g_pending_count = 0;
  }
  return true;
}

WriteStatus OutputStream::Commit(std::string* error, const InputStream* replaced) {
  State& s = *state_;
  if (s.standard) return WriteStatus::kDone;
  const char* failed = nullptr;
  if (fsync(s.fd) != 0) failed = "cannot write the new contents of";
  int saved = errno;
  const int fd = s.fd;
  s.fd = -1;
  if (close(fd) != 0 && !failed) {
    failed = "cannot write the new contents of";
    saved = errno;
  }
  // Last before the move.
  std::string how;
  if (!failed && replaced != nullptr) {
    if (!ChangedSinceRead(s.folder, s.name, replaced->opened(), &how)) {
      failed = "cannot check for changes to";
      saved = errno;
    } else if (!how.empty()) {
      RemoveTemporary(s.folder, &s.temporary);
      *error = ChangedDuringRunMessage(s.shown, how);
      return WriteStatus::kFailed;
    }
  }
  if (!failed) {
    // Blocked, so that no interrupt between the move and forgetting the
    // created files removes a key that the data now needs.
    InterruptsBlocked blocked;
    if (renameat(s.folder, s.temporary.c_str(), s.folder, s.name.c_str()) == 0) {
      s.committed = true;
      g_pending_count = 0;
    } else {
      failed = "cannot replace";
      saved = errno;
    }
  }
  if (failed) {
    *error = SystemMessage(failed, s.shown, saved);
    return WriteStatus::kFailed;
  }
  if (FlushFolder(s.folder)) return WriteStatus::kDone;
  saved = errno;
  *error = s.shown + " has its new contents, but its folder could not be flushed to the " +
           "disk: after a power loss it may have the old ones (system error " +
           std::to_string(saved) + ": " + std::strerror(saved) + ")";
  return WriteStatus::kNotFlushed;
}

std::uint64_t OutputStream::written() const {
  return state_->written;
}
