// zelcrypt's files and standard streams; file_io_windows.cpp and
// file_io_linux.cpp implement this for each system.
//
// A file is replaced whole, never written over: the result goes to a new
// temporary file in the folder of the file it replaces, which takes the old
// file's permissions (on Linux its mode, owner, group and access control
// list; on Windows its access control list) before any data is in it, is flushed to the disk and
// is then moved over the old file; on Linux the folder is flushed after the
// move. So the file is either the old one or the complete new one, never a
// mix, and a power loss does not bring the old one back. A symbolic link is
// followed: the file it points to is replaced and the link stays as it is.
// Because the result is a new file, the old one's blocks are freed, not
// overwritten: they may remain on the disk until the file system reuses
// them, as with any tool that does not own the device. For the same reason
// a file with more than one name (hard links) cannot be replaced under all
// of them at once, and is refused in place, as is, on Windows, a file with
// named data streams, which would not be encrypted with it. A file that
// another process changes during the run is not replaced (file_state.h).
//
// The name "-" stands for standard input (reading) or standard output
// (writing), both in binary: no byte is translated.
#ifndef ZELLIB_TOOL_FILE_IO_H
#define ZELLIB_TOOL_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/bounded_read.h"
#include "tool/file_state.h"

// The name of the standard streams on the command line.
inline bool IsStandardStream(const std::string& path) {
  return path == "-";
}

// 'path', as the messages name a file.
inline std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Why CreateNewFile refused `path`: it exists.
inline std::string ExistsMessage(const std::string& path) {
  return Quoted(path) +
         " exists; zelcrypt writes only new files here and leaves it as it is (remove it, or "
         "name a new file)";
}

// Sets up the process: on Linux a reader of standard output that goes away
// makes a write fail with an error instead of ending the process, and a
// signal that ends it (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ) first
// removes the files this run created and has not kept yet. (On Windows a
// temporary file is removed by the system when the process ends before it
// was moved into place.)
void PrepareProcess();

// The file `path` names, whatever the spelling: two names have the same
// identity exactly when they reach the same file (another spelling, a path
// through a symbolic link, a hard link). It is the device and inode on
// Linux, the volume serial number and file ID on Windows; a file that does
// not exist yet is known by the folder that would hold it and its name in
// it. Standard input and output ("-") have the identity "".
std::string FileIdentity(const std::string& path);

// Why an OutputStream must not replace `path`, or "" when it may: an existing
// name that is not a regular file, or a symbolic link that points to no
// file; and with `in_place` (the file is the input) a file with more than
// one hard link, or on Windows with named data streams. Read before
// anything is written.
std::string ReplaceRefusal(const std::string& path, bool in_place);

// Why CreateNewFile must not make `path` (for --key-out and --iv-out), or
// "" when it may. On Windows: a name that reaches no file on a disk but a
// device or a pipe (NUL, CON, \\.\pipe\...), where the key would be lost,
// or a data stream of another file (d.bin:key), which would travel with
// that file. Read before anything is written, and without opening `path`:
// opening a pipe would connect to its server. On Linux, "": an existing
// name, a device among them, is refused when the file is created.
std::string NewFileRefusal(const std::string& path);

// Reads all of the file `path` into `out`, refusing more than `limit` bytes:
// a regular file by its size before anything is read, a stream (a pipe
// named as a file) while it is read. For the key and vector files; the data
// is read through an InputStream. kFailed comes with a message in `error`.
ReadStatus ReadInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>* out,
                     std::string* error);

// The data, read from its start to its end in pieces: a file, or standard
// input ("-"). It stays open until the object goes, so that the file read
// is the file a later check finds (file_state.h).
class InputStream {
 public:
  InputStream();
  ~InputStream();  // closes the file; standard input stays open
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Opens `path`. False with a message in `error`.
  bool Open(const std::string& path, std::string* error);
  // True, with the length in `length`, for a regular file: its size when
  // it was opened. False for a stream, whose length is known at its end.
  bool KnownLength(std::uint64_t* length) const;
  // Reads up to `size` bytes into `buffer`: how many it stored, 0 at the
  // end, -1 on an error, with a message in `error`. A stream may give fewer
  // than were asked for before its end.
  long long Read(std::uint8_t* buffer, std::size_t size, std::string* error);
  // The file's state when it was opened; for a file only.
  const FileState& opened() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class WriteStatus {
  kDone,        // written, and on the disk
  kFailed,      // nothing was changed
  kNotFlushed,  // the file has its new contents, but they may not survive a power loss
};

// The result, written in pieces: to standard output ("-") as it comes, or
// to a new file that replaces `path` whole at Commit, as described above.
// A new file not committed is removed when the object goes.
class OutputStream {
 public:
  OutputStream();
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Standard output; or the new file beside the one `path` reaches, with
  // that file's permissions before any data is in it. False with a message
  // in `error`, and nothing made.
  bool Open(const std::string& path, std::string* error);
  // Appends `size` bytes. False with a message in `error`.
  bool Write(const std::uint8_t* data, std::size_t size, std::string* error);
  // The one step that changes `path`: flushes the new file, moves it over
  // the old one and flushes the folder. Once the data is in place (kDone,
  // kNotFlushed), and for standard output once any byte was written, the
  // files that CreateNewFile made are kept, even if an interrupt comes.
  // For standard output, kDone. kFailed and kNotFlushed come with a
  // message in `error`.
  // In place, `replaced` is the input, still open. Right before the move,
  // the file that `path` reaches then is compared with it (file_state.h):
  // if it changed during the run, kFailed, with nothing replaced and the
  // new file removed.
  WriteStatus Commit(std::string* error, const InputStream* replaced = nullptr);
  // Bytes written so far.
  std::uint64_t written() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Creates `path`, which must not exist (an existing file, or a link, is
// refused and left as it is, never truncated), writes `size` bytes of
// `data` to it and flushes it and its folder to the disk. With `owner_only`,
// on Linux the file is created with mode 0600 whatever the umask; on
// Windows it gets the folder's permissions. False with a message in
// `error`; a file it created is then removed.
bool CreateNewFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                   bool owner_only, std::string* error);

// Removes a file that this run created; a failure is ignored.
void RemoveCreatedFile(const std::string& path);

#endif  // ZELLIB_TOOL_FILE_IO_H
