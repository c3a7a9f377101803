// What each of ZelLib's error codes means to a user of the tool, and what to
// do about it.
#ifndef ZELLIB_TOOL_ERROR_MESSAGES_H
#define ZELLIB_TOOL_ERROR_MESSAGES_H

#include <cstdint>
#include <string>

#include "tool/exit_codes.h"

struct ErrorExplanation {
  const char* name;    // ERR_BAD_LENGTH
  const char* advice;  // one sentence: the cause and what to do
  ExitCode exit_code;  // kExitRefused for the data's length, else kExitFailed
};

// The explanation of `code`; an unknown code gets a generic one.
ErrorExplanation ExplainError(std::uint32_t code);

// "ERR_BAD_LENGTH (0x24400001): <advice>"
std::string DescribeError(std::uint32_t code);

#endif  // ZELLIB_TOOL_ERROR_MESSAGES_H
