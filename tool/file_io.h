// zelcrypt's files and standard streams; file_io_windows.cpp and
// file_io_linux.cpp implement this for each system.
//
// A file is replaced by writing a temporary file beside it and moving it over
// the target, so the target is either the old file or the complete new one,
// never a mix. The name "-" stands for standard input (reading) or standard
// output (writing), both in binary: no byte is translated.
#ifndef ZELLIB_TOOL_FILE_IO_H
#define ZELLIB_TOOL_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/bounded_read.h"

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

// Sets up the process's standard streams for data: on Linux a reader that
// goes away makes a write fail with an error instead of ending the process.
void PrepareStandardStreams();

// Reads all of `path` ("-": standard input) into `out`, refusing more than
// `limit` bytes: a regular file by its size before anything is read, a
// stream while it is read. kFailed comes with a message in `error`.
ReadStatus ReadInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>* out,
                     std::string* error);

// Writes `data` to `path` ("-": standard output), replacing a file whole; a
// replaced file keeps its permissions. False with a message in `error`.
bool WriteOutput(const std::string& path, const std::vector<std::uint8_t>& data,
                 std::string* error);

// Creates `path`, which must not exist (an existing file, or a link, is
// refused and left as it is, never truncated), and writes `size` bytes of
// `data` to it. With `owner_only`, on Linux the file is created with mode
// 0600 whatever the umask; on Windows it gets the folder's permissions.
// False with a message in `error`; a file it created is then removed.
bool CreateNewFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                   bool owner_only, std::string* error);

// Removes a file that this run created; a failure is ignored.
void RemoveCreatedFile(const std::string& path);

#endif  // ZELLIB_TOOL_FILE_IO_H
