// What zelcrypt prints for --help, for --version and after a usage error.
#ifndef ZELLIB_TOOL_HELP_TEXT_H
#define ZELLIB_TOOL_HELP_TEXT_H

#include <string>

// The command lines, for a usage error (on standard error).
const char* Usage();

// --help: what the tool does, the usage, every option and every exit code.
std::string HelpText();

// --version: "zelcrypt <product version>" and a line on the format.
std::string VersionText();

#endif  // ZELLIB_TOOL_HELP_TEXT_H
