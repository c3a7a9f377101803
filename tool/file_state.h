// A file as it was at one moment, to tell whether it changed since.
//
// A file replaced in place must be, just before the replacement, the file
// that was read: the same file under its name, still with one name, and
// with the size and the time of the last write it had when it was opened.
// Otherwise another process changed it during the run: it appended to it,
// moved a new version onto its name, put a symbolic link there, or gave it
// a second name. Replacing it then would lose that change, or encrypt a
// file other than the one read. The input stays open from the read to the
// replacement, so that its identity cannot pass to a new file meanwhile.
#ifndef ZELLIB_TOOL_FILE_STATE_H
#define ZELLIB_TOOL_FILE_STATE_H

#include <cstdint>
#include <string>

struct FileState {
  std::uint64_t device = 0;  // the device, or the volume's serial number
  std::uint64_t file = 0;    // the inode, or the file ID
  std::uint64_t links = 0;   // its names (hard links)
  std::uint64_t size = 0;    // in bytes
  std::int64_t written = 0;  // the time of its last write, in the system's units
};

// How the file that a name reaches now (`now`; nullptr when no file has the
// name) differs from `read`, the state of the file read when it was opened;
// "" when it is that file as it was, with one name. The text completes
// "'data.bin' changed during the run: ".
std::string ChangeSinceRead(const FileState& read, const FileState* now);

// "'data.bin' changed during the run: <how>. ...": the message of a
// replacement that was refused, with nothing replaced and no result kept.
std::string ChangedDuringRunMessage(const std::string& shown, const std::string& how);

#endif  // ZELLIB_TOOL_FILE_STATE_H
