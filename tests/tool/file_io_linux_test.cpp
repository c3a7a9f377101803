// The Linux files and streams of zelcrypt: new key files that only their
// owner reads and that never replace anything, replaced files that keep
// their permissions, owner and group, reached through links and put beside
// the file under a name no one can hold in advance, files known by their
// identity rather than their name, the files an interrupt removes, inputs
// refused by size before anything is read, and standard input and output
// as binary streams.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "tests/tool/fake_getrandom_linux.h"
#include "tool/file_io.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class LinuxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zelcrypt-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    const std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static void Write(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  std::string dir_;
  mode_t old_umask_ = 0;
};

const Bytes kKey = {0x60, 0x3d, 0xeb, 0x10, 0x00, 0x0a, 0x0d, 0x1a};

// All of `data` through an OutputStream to `path`, as zelcrypt writes it.
WriteStatus WriteWhole(const std::string& path, const Bytes& data, std::string* error) {
  OutputStream out;
  if (!out.Open(path, error) || !out.Write(data.data(), data.size(), error))
    return WriteStatus::kFailed;
  return out.Commit(error);
}

TEST_F(LinuxFiles, AKeyFileIsNewAndOnlyItsOwnerReadsItWhateverTheUmask) {
  const struct {
    mode_t umask;
    bool owner_only;
    mode_t expected;
  } kCases[] = {
      {0, true, 0600}, {022, true, 0600}, {0777, true, 0600}, {0, false, 0666}, {027, false, 0640},
  };
  int n = 0;
  for (const auto& c : kCases) {
    const std::string path = Path("key" + std::to_string(n++));
    umask(c.umask);
    std::string error;
    ASSERT_TRUE(CreateNewFile(path, kKey.data(), kKey.size(), c.owner_only, &error)) << error;
    umask(022);
    EXPECT_EQ(Mode(path), c.expected) << "umask " << std::oct << c.umask;
    EXPECT_EQ(Read(path), std::string(kKey.begin(), kKey.end()));
  }
}

// An existing name is refused whatever it is; nothing is truncated, and a
// link is not followed, not even one that points nowhere yet.
TEST_F(LinuxFiles, AKeyFileNeverReplacesOrFollowsAnything) {
  Write(Path("old.key"), "the old key", 0644);
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("dangling").c_str()), 0);
  Write(Path("target"), "someone's file", 0644);
  ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
  for (const char* name : {"old.key", "dangling", "link"}) {
    std::string error;
    EXPECT_FALSE(CreateNewFile(Path(name), kKey.data(), kKey.size(), true, &error)) << name;
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
  }
  EXPECT_EQ(Read(Path("old.key")), "the old key");
  EXPECT_EQ(Mode(Path("old.key")), 0644u) << "an existing file keeps its mode";
  EXPECT_FALSE(Exists(Path("elsewhere"))) << "the link was followed";
  EXPECT_EQ(Read(Path("target")), "someone's file");
}

TEST_F(LinuxFiles, AKeyFileThatCannotBeCreatedSaysWhy) {
  std::string error;
  EXPECT_FALSE(CreateNewFile(Path("missing/key"), kKey.data(), kKey.size(), true, &error));
  EXPECT_EQ(error, "cannot create '" + Path("missing/key") +
                       "' (system error 2: No such file or directory)");
}

// The names in the folder that look like zelcrypt's temporary files.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> names;
  const std::string command = "ls -a '" + dir + "' | grep zelcrypt- > '" + dir + ".list'";
  if (std::system(command.c_str()) < 0) return names;
  std::ifstream list(dir + ".list");
  for (std::string line; std::getline(list, line);) names.push_back(line);
  std::remove((dir + ".list").c_str());
  return names;
}

TEST_F(LinuxFiles, AReplacedFileKeepsItsModeAndLeavesNoTemporary) {
  Write(Path("data"), "plain text, sixteen bytes long..", 0640);
  std::string error;
  const Bytes cipher(32, 0x7e);
  ASSERT_EQ(WriteWhole(Path("data"), cipher, &error), WriteStatus::kDone) << error;
  EXPECT_EQ(Read(Path("data")), std::string(32, '\x7e'));
  EXPECT_EQ(Mode(Path("data")), 0640u);
  EXPECT_TRUE(Temporaries(dir_).empty());

  umask(027);
  ASSERT_EQ(WriteWhole(Path("new"), cipher, &error), WriteStatus::kDone) << error;
  EXPECT_EQ(Mode(Path("new")), 0640u) << "a new output follows the umask";
}

// Run as root, the test can hand the file to another user: the new file
// gets the old one's owner and group, and set-ID bits that changing them
// would have cleared.
TEST_F(LinuxFiles, AReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  Write(Path("data"), "someone else's file, 32 bytes...", 02640);
  ASSERT_EQ(chown(Path("data").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(Path("data").c_str(), 02640), 0);
  std::string error;
  ASSERT_EQ(WriteWhole(Path("data"), Bytes(32, 1), &error), WriteStatus::kDone) << error;
  struct stat st;
  ASSERT_EQ(stat(Path("data").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
}

// An access control list as Linux stores it (the attribute's binary form:
// version 2, then tag, permissions and id per entry, little-endian).
std::string AccessList(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  std::string value = {2, 0, 0, 0};
  for (const auto& e : entries) {
    const std::uint32_t tag = e[0], permissions = e[1], id = e[2];
    const unsigned char bytes[8] = {std::uint8_t(tag),         std::uint8_t(tag >> 8),
                                    std::uint8_t(permissions), std::uint8_t(permissions >> 8),
                                    std::uint8_t(id),          std::uint8_t(id >> 8),
                                    std::uint8_t(id >> 16),    std::uint8_t(id >> 24)};
    value.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  return value;
}

std::string AccessListOf(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, std::size_t(n));
}

// The old file's list, exactly; none where it had none, even when the
// folder's default list would give a new file one.
TEST_F(LinuxFiles, AReplacedFileKeepsItsAccessControlListAndGetsNoOther) {
  constexpr std::uint32_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20,
                          kUndefined = 0xffffffff;
  const std::string granted = AccessList({{kUserObj, 6, kUndefined},
                                          {kUser, 4, 65534},
                                          {kGroupObj, 0, kUndefined},
                                          {kMask, 4, kUndefined},
                                          {kOther, 0, kUndefined}});
  Write(Path("listed"), "a file that user 65534 may read.", 0640);
  if (setxattr(Path("listed").c_str(), "system.posix_acl_access", granted.data(), granted.size(),
               0) != 0)
    GTEST_SKIP() << "no access control lists here (errno " << errno << ")";
  ASSERT_EQ(mkdir(Path("shared").c_str(), 0755), 0);
  ASSERT_EQ(setxattr(Path("shared").c_str(), "system.posix_acl_default", granted.data(),
                     granted.size(), 0),
            0);
  Write(Path("shared/private"), "a file the default list missed.", 0640);
  ASSERT_EQ(removexattr(Path("shared/private").c_str(), "system.posix_acl_access") == 0 ||
                errno == ENODATA,
            true);
  std::string error;
  ASSERT_EQ(WriteWhole(Path("listed"), Bytes(32, 5), &error), WriteStatus::kDone) << error;
  ASSERT_EQ(WriteWhole(Path("shared/private"), Bytes(32, 6), &error), WriteStatus::kDone) << error;
  EXPECT_EQ(AccessListOf(Path("listed"), "system.posix_acl_access"), granted);
  EXPECT_EQ(AccessListOf(Path("shared/private"), "system.posix_acl_access"), "")
      << "the folder's default list let user 65534 in";
  EXPECT_EQ(Mode(Path("shared/private")), 0640u);
}

// The file a link points to is replaced, in its own folder; the links stay.
TEST_F(LinuxFiles, ALinkIsFollowedAndStaysALink) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  Write(Path("sub/data"), "the plaintext, thirty-two bytes.", 0600);
  ASSERT_EQ(symlink("data", Path("sub/first").c_str()), 0);
  ASSERT_EQ(symlink("sub/first", Path("link").c_str()), 0);
  std::string error;
  ASSERT_EQ(WriteWhole(Path("link"), Bytes(32, 2), &error), WriteStatus::kDone) << error;
  EXPECT_EQ(Read(Path("sub/data")), std::string(32, '\x02'));
  char target[64] = {0};
  ASSERT_GT(readlink(Path("link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "sub/first");
  ASSERT_GT(readlink(Path("sub/first").c_str(), target, sizeof target - 1), 0);
  EXPECT_TRUE(Temporaries(dir_).empty());
  EXPECT_TRUE(Temporaries(Path("sub")).empty());
}

// A name that someone made in advance is never used, whatever it is; the
// next random name is. The fake generator makes the names known here.
TEST_F(LinuxFiles, ATemporaryNameThatIsTakenIsLeftAloneAndAnotherIsDrawn) {
  Write(Path("data"), "the original", 0600);
  Write(Path("data.zelcrypt-0123456789abcdef"), "someone's file", 0600);
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("data.zelcrypt-00000000ffffffff").c_str()), 0);
  zel_test::ResetFakeRandom();
  zel_test::QueueRandomWords({0x01234567, 0x89abcdef, 0x00000000, 0xffffffff});
  std::string error;
  EXPECT_EQ(WriteWhole(Path("data"), Bytes(16, 3), &error), WriteStatus::kDone) << error;
  zel_test::ResetFakeRandom();
  EXPECT_EQ(Read(Path("data")), std::string(16, '\x03'));
  EXPECT_EQ(Read(Path("data.zelcrypt-0123456789abcdef")), "someone's file");
  EXPECT_FALSE(Exists(Path("victim"))) << "the link was followed";
  EXPECT_EQ(Temporaries(dir_).size(), 2u);
}

TEST_F(LinuxFiles, AFailedReplaceLeavesTheTargetAsItWas) {
  Write(Path("data"), "the original", 0600);
  Write(Path("data.zelcrypt-0000000000000000"), "a stale temporary", 0600);
  // Every name it draws is taken.
  zel_test::ResetFakeRandom();
  zel_test::QueueRandomWords(std::vector<std::uint32_t>(64, 0));
  std::string error;
  EXPECT_EQ(WriteWhole(Path("data"), Bytes(16, 1), &error), WriteStatus::kFailed);
  zel_test::ResetFakeRandom();
  EXPECT_EQ(error, "cannot create a new file in the folder of '" + Path("data") +
                       "' (system error 17: File exists)");
  EXPECT_EQ(Read(Path("data")), "the original");
  EXPECT_EQ(Read(Path("data.zelcrypt-0000000000000000")), "a stale temporary") << "not ours";

  EXPECT_EQ(WriteWhole(Path("missing/data"), Bytes(16, 1), &error), WriteStatus::kFailed);
  EXPECT_EQ(error, "cannot create a new file in the folder of '" + Path("missing/data") +
                       "' (system error 2: No such file or directory)");
}

// Two names have one identity exactly when they reach one file.
TEST_F(LinuxFiles, AFileIsKnownByWhatItIsNotByItsName) {
  Write(Path("data"), "x", 0600);
  Write(Path("other"), "y", 0600);
  ASSERT_EQ(link(Path("data").c_str(), Path("hard").c_str()), 0);
  ASSERT_EQ(symlink("data", Path("soft").c_str()), 0);
  ASSERT_EQ(symlink(".", Path("here").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  const struct {
    const char* a;
    const char* b;
    bool same;
  } kCases[] = {
      {"data", "./data", true},       {"data", "hard", true},
      {"data", "soft", true},         {"data", "here/data", true},
      {"data", "other", false},       {"new", "./new", true},
      {"new", "here/new", true},      {"new", "newer", false},
      {"dangling", "nowhere", false}, {"dangling", "here/dangling", true},
  };
  for (const auto& c : kCases) {
    const std::string a = FileIdentity(Path(c.a)), b = FileIdentity(Path(c.b));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a == b, c.same) << c.a << " and " << c.b << ": " << a << ", " << b;
  }
  EXPECT_EQ(FileIdentity("-"), "");
}

TEST_F(LinuxFiles, WhatCannotBeReplacedIsRefusedWithTheReason) {
  Write(Path("data"), "x", 0600);
  Write(Path("linked"), "y", 0600);
  ASSERT_EQ(link(Path("linked").c_str(), Path("linked2").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  ASSERT_EQ(symlink("linked", Path("soft").c_str()), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  const struct {
    const char* name;
    bool in_place;
    const char* refusal;  // after the quoted name; "" for none
  } kCases[] = {
      {"data", true, ""},
      {"new", false, ""},
      {"linked", false, ""},
      {"linked", true, " has 2 links; write the result elsewhere with --out"},
      {"soft", true, " has 2 links; write the result elsewhere with --out"},
      {"dangling", false,
       " is a symbolic link to no file; zelcrypt replaces the file a link points to, never the "
       "link (name the file itself)"},
      {"folder", false, " is not a regular file; zelcrypt replaces regular files only"},
  };
  for (const auto& c : kCases) {
    const std::string expected = *c.refusal ? "'" + Path(c.name) + "'" + c.refusal : "";
    EXPECT_EQ(ReplaceRefusal(Path(c.name), c.in_place), expected) << c.name;
  }
}

// Runs `body` in a child process that PrepareProcess set up and that ends
// with SIGTERM; true if it ended so.
template <typename Body>
bool EndedBySigterm(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    PrepareProcess();
    body();
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

// A key file is no use without its data: an interrupt before the data is
// in place removes it; once the data is in place, it stays.
TEST_F(LinuxFiles, AnInterruptRemovesTheFilesNotKeptYet) {
  const std::string key = Path("key"), data = Path("data");
  EXPECT_TRUE(EndedBySigterm([&] {
    std::string error;
    if (!CreateNewFile(key, kKey.data(), kKey.size(), true, &error)) _exit(1);
  }));
  EXPECT_FALSE(Exists(key));
  EXPECT_TRUE(EndedBySigterm([&] {
    std::string error;
    if (!CreateNewFile(key, kKey.data(), kKey.size(), true, &error)) _exit(1);
    if (WriteWhole(data, Bytes(16, 4), &error) != WriteStatus::kDone) _exit(1);
  }));
  EXPECT_TRUE(Exists(key));
  EXPECT_EQ(Read(data), std::string(16, '\x04'));
}

// A key file's size decides before anything is read: no buffer is even
// allocated.
TEST_F(LinuxFiles, AFileLongerThanTheLimitIsRefusedBeforeItIsRead) {
  const std::uint64_t limit = 64;
  const struct {
    std::uint64_t size;
    ReadStatus status;
  } kCases[] = {{std::uint64_t(limit) + 1, ReadStatus::kTooLong},
                {std::uint64_t(1) << 40, ReadStatus::kTooLong}};
  for (const auto& c : kCases) {
    const std::string path = Path("sparse");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(c.size)), 0);  // sparse: no disk used
    close(fd);
    Bytes out;
    std::string error;
    EXPECT_EQ(ReadInput(path, limit, &out, &error), c.status) << c.size;
    EXPECT_EQ(out.capacity(), 0u) << "read before the size was checked";
  }
}

TEST_F(LinuxFiles, AFileAtTheLimitIsReadWhole) {
  Write(Path("exact"), std::string(48, 'z'), 0600);
  Bytes out;
  std::string error;
  EXPECT_EQ(ReadInput(Path("exact"), 48, &out, &error), ReadStatus::kDone) << error;
  EXPECT_EQ(out, Bytes(48, 'z'));
  EXPECT_EQ(ReadInput(Path("exact"), 47, &out, &error), ReadStatus::kTooLong);
}

TEST_F(LinuxFiles, AMissingFileIsAFailureThatNamesIt) {
  Bytes out;
  std::string error;
  EXPECT_EQ(ReadInput(Path("nothing"), 64, &out, &error), ReadStatus::kFailed);
  EXPECT_EQ(error,
            "cannot open '" + Path("nothing") + "' (system error 2: No such file or directory)");
}

// Puts the read end of a pipe on file descriptor `fd` for the test's
// lifetime; bytes written to the pipe come out of `fd`.
class PipeOn {
 public:
  explicit PipeOn(int fd, bool reading) : fd_(fd), saved_(dup(fd)) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    dup2(reading ? ends[0] : ends[1], fd);
    close(reading ? ends[0] : ends[1]);
    other_ = reading ? ends[1] : ends[0];
  }
  ~PipeOn() { Restore(); }
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  int other_end() const { return other_; }
  void CloseOtherEnd() {
    close(other_);
    other_ = -1;
  }

 private:
  int fd_, saved_, other_ = -1;
};

// Writes `sent` into a pipe's other end from a thread of its own, as a
// program before zelcrypt in a pipeline does, until done or refused.
class PipeWriter {
 public:
  PipeWriter(int fd, const Bytes& sent)
      : thread_([fd, &sent] {
          std::size_t done = 0;
          while (done < sent.size()) {
            const ssize_t n = write(fd, sent.data() + done, sent.size() - done);
            if (n <= 0) break;  // the reader stopped
            done += std::size_t(n);
          }
          close(fd);
        }) {}
  ~PipeWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

// Every byte value, CR, LF and Ctrl-Z among them.
Bytes Binary(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 13);
  return b;
}

// A key file may be a pipe (--key-file /dev/stdin): bounded while it is read.
TEST_F(LinuxFiles, AKeyFileFromAPipeIsReadWholeAndBoundedWhileReading) {
  PrepareProcess();  // a write to a pipe nobody reads fails instead of killing
  const struct {
    std::size_t written;
    std::uint64_t limit;
    ReadStatus status;
  } kCases[] = {{300000, 300000, ReadStatus::kDone},
                {300001, 300000, ReadStatus::kTooLong},
                {2000000, 300000, ReadStatus::kTooLong},
                {0, 16, ReadStatus::kDone}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.written);
    PipeOn stdin_pipe(STDIN_FILENO, true);
    const Bytes sent = Binary(c.written);
    Bytes got;
    std::string error;
    ReadStatus status;
    {
      PipeWriter writer(stdin_pipe.other_end(), sent);
      status = ReadInput("/dev/stdin", c.limit, &got, &error);
      stdin_pipe.Restore();  // the last read end goes: the writer's next write fails
    }
    EXPECT_EQ(status, c.status) << error;
    if (c.status == ReadStatus::kDone) {
      EXPECT_EQ(got, sent);
    }
  }
}

// The data from standard input: a stream of unknown length, its bytes as
// they are, in pieces as the pipe brings them, to the end.
TEST_F(LinuxFiles, StandardInputStreamsItsBytesAsTheyAre) {
  PipeOn stdin_pipe(STDIN_FILENO, true);
  const Bytes sent = Binary(3000000);
  Bytes got;
  std::uint64_t length = 0;
  InputStream in;
  std::string error;
  {
    PipeWriter writer(stdin_pipe.other_end(), sent);
    ASSERT_TRUE(in.Open("-", &error)) << error;
    EXPECT_FALSE(in.KnownLength(&length));
    std::uint8_t buffer[100000];
    for (long long n; (n = in.Read(buffer, sizeof buffer, &error)) != 0;) {
      ASSERT_GT(n, 0) << error;
      got.insert(got.end(), buffer, buffer + n);
    }
  }
  EXPECT_EQ(got, sent);
}

// A regular file's length is known when it is opened, past 4 GiB too.
TEST_F(LinuxFiles, AFilesLengthIsKnownBeforeTheFirstReadPast4GiB) {
  const std::uint64_t size = (std::uint64_t(1) << 32) + 16;
  const int fd = open(Path("sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(size)), 0);  // sparse: no disk used
  close(fd);
  InputStream in;
  std::string error;
  ASSERT_TRUE(in.Open(Path("sparse"), &error)) << error;
  std::uint64_t length = 0;
  ASSERT_TRUE(in.KnownLength(&length));
  EXPECT_EQ(length, size);
  std::uint8_t buffer[64] = {1};
  EXPECT_EQ(in.Read(buffer, sizeof buffer, &error), 64);
  EXPECT_EQ(Bytes(buffer, buffer + 64), Bytes(64, 0));
}

// A result that is not committed is never seen: the old file stays, a new
// one is not made, no temporary is left; nor when an interrupt ends the run
// while the new file is written.
TEST_F(LinuxFiles, AnOutputNotCommittedLeavesNothingBehind) {
  Write(Path("data"), "the original", 0600);
  for (const char* name : {"data", "new"}) {
    std::string error;
    OutputStream out;
    ASSERT_TRUE(out.Open(Path(name), &error)) << error;
    ASSERT_TRUE(out.Write(kKey.data(), kKey.size(), &error)) << error;
    EXPECT_EQ(out.written(), kKey.size());
  }
  EXPECT_EQ(Read(Path("data")), "the original");
  EXPECT_FALSE(Exists(Path("new")));
  EXPECT_TRUE(Temporaries(dir_).empty());

  EXPECT_TRUE(EndedBySigterm([&] {
    std::string error;
    OutputStream out;
    if (!out.Open(Path("data"), &error) || !out.Write(kKey.data(), kKey.size(), &error)) _exit(1);
    raise(SIGTERM);
  }));
  EXPECT_EQ(Read(Path("data")), "the original");
  EXPECT_TRUE(Temporaries(dir_).empty());
}

// In place, the file is replaced only if it is still, right before the
// move, the file that was read: each change another process could make
// between the read and the move leaves it as that process made it, and
// removes the new file. A file that did not change is replaced.
TEST_F(LinuxFiles, AFileChangedDuringTheRunIsNotReplaced) {
  const std::string data = Path("data");
  const struct {
    const char* change;
    std::function<void()> make;
    const char* how;    // "" for none: the file is replaced
    std::string after;  // what the name then reaches
  } kCases[] = {
      {"none", [] {}, "", std::string(16, '\x7e')},
      {"appended", [&] { std::ofstream(data, std::ios::app) << "more"; },
       "its size went from 16 to 20 bytes", "sixteen bytes...more"},
      {"written over", [&] { std::fstream(data, std::ios::in | std::ios::out) << "SIX"; },
       "it was written to", "SIXteen bytes..."},
      {"a new version renamed onto it",
       [&] {
         Write(Path("saved"), "the editor's new version", 0600);
         ASSERT_EQ(rename(Path("saved").c_str(), data.c_str()), 0);
       },
       "another file has its name now", "the editor's new version"},
      {"swapped for a symbolic link",
       [&] {
         Write(Path("victim"), "someone's file", 0600);
         ASSERT_EQ(rename(data.c_str(), Path("moved").c_str()), 0);
         ASSERT_EQ(symlink("victim", data.c_str()), 0);
       },
       "another file has its name now", "someone's file"},
      {"a hard link made", [&] { ASSERT_EQ(link(data.c_str(), Path("second").c_str()), 0); },
       "it has 2 names (hard links) now", "sixteen bytes..."},
      {"removed", [&] { ASSERT_EQ(rename(data.c_str(), Path("moved").c_str()), 0); },
       "no file has its name now", ""},
  };
  for (const auto& c : kCases) {
    for (const char* name : {"data", "moved", "victim", "saved", "second"})
      unlink(Path(name).c_str());
    Write(data, "sixteen bytes...", 0600);
    // A time in the past: a write in the same clock tick as the file's
    // creation could leave its time as it was.
    struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), old_times, 0), 0);
    std::string error;
    InputStream in;
    ASSERT_TRUE(in.Open(data, &error)) << error;
    std::uint8_t buffer[32];
    ASSERT_EQ(in.Read(buffer, sizeof buffer, &error), 16);
    OutputStream out;
    ASSERT_TRUE(out.Open(data, &error)) << error;
    const Bytes cipher(16, 0x7e);
    ASSERT_TRUE(out.Write(cipher.data(), cipher.size(), &error)) << error;
    c.make();
    const WriteStatus status = out.Commit(&error, &in);
    if (*c.how == '\0') {
      EXPECT_EQ(status, WriteStatus::kDone) << c.change << ": " << error;
    } else {
      EXPECT_EQ(status, WriteStatus::kFailed) << c.change;
      EXPECT_EQ(error, "'" + data + "' changed during the run: " + c.how +
                           ". Nothing was replaced, and the result was not kept.");
    }
    EXPECT_EQ(Read(data), c.after) << c.change;
    EXPECT_TRUE(Temporaries(dir_).empty()) << c.change;
  }
}

TEST_F(LinuxFiles, StandardOutputCarriesTheBytesAsTheyAre) {
  const std::string path = Path("stdout");
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  const Bytes data = Binary(4096);
  std::string error;
  bool ok;
  {
    OutputStream out;
    ok = out.Open("-", &error) && out.Write(data.data(), 1000, &error) &&
         out.Write(data.data() + 1000, data.size() - 1000, &error) &&
         out.Commit(&error) == WriteStatus::kDone;
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(file);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(Read(path), std::string(data.begin(), data.end()));
}

TEST_F(LinuxFiles, AReaderThatWentAwayIsAWriteFailureNotTheEnd) {
  PrepareProcess();
  PipeOn stdout_pipe(STDOUT_FILENO, false);
  stdout_pipe.CloseOtherEnd();
  std::string error;
  OutputStream out;
  const bool ok = out.Open("-", &error) && out.Write(kKey.data(), kKey.size(), &error);
  stdout_pipe.Restore();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "cannot write standard output (system error 32: Broken pipe)");
}

}  // namespace
