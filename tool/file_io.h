// Whole-file reading and replacing for zelcrypt. A file is replaced by
// writing a temporary file beside it and moving it over the target, so the
// target is either the old file or the complete new one, never a mix.
#ifndef ZELLIB_TOOL_FILE_IO_H
#define ZELLIB_TOOL_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

// False, with a message in `error`, if the file cannot be read or is 4 GiB
// or larger (the library takes a 32-bit length).
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out, std::string* error);

// Writes `data` to `path`, replacing it whole; false with a message.
bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& data,
                 std::string* error);

#endif  // ZELLIB_TOOL_FILE_IO_H
