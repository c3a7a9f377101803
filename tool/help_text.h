// What zelcrypt prints for --help, for --version and after a usage error.
#ifndef ZELLIB_TOOL_HELP_TEXT_H
#define ZELLIB_TOOL_HELP_TEXT_H

#include <string>

// The line after a usage error's message (on standard error):
// "Try 'zelcrypt --help' for more information."
const char* UsageHint();

// --help: what the tool does, the usage, every option and every exit code.
std::string HelpText();

// --version: "zelcrypt <product version>", the copyright notice and the
// licence, as GNU tools print them.
std::string VersionText();

#endif  // ZELLIB_TOOL_HELP_TEXT_H
