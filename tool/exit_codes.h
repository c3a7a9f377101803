// zelcrypt's exit codes: each class of failure has its own, so that a script
// can tell a wrong command line from refused data or a failed disk.
#ifndef ZELLIB_TOOL_EXIT_CODES_H
#define ZELLIB_TOOL_EXIT_CODES_H

enum ExitCode : int {
  kExitDone = 0,
  kExitFailed = 1,   // the cipher call failed: no random numbers, out of memory, a fault
  kExitUsage = 2,    // the command line, or a key, vector or file it names, is wrong
  kExitRefused = 3,  // the data was refused: not whole blocks, or empty
  kExitIo = 4,       // a file or stream could not be read, created or written
};

struct ExitCodeMeaning {
  ExitCode code;
  const char* meaning;  // one line, for --help and the manual page
};

// Every exit code with its meaning, in increasing order.
extern const ExitCodeMeaning kExitCodeMeanings[5];

#endif  // ZELLIB_TOOL_EXIT_CODES_H
