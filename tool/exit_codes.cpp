// see exit_codes.h

#include "tool/exit_codes.h"

const ExitCodeMeaning kExitCodeMeanings[5] = {
    {kExitDone, "done"},
    {kExitFailed, "the cipher call failed: no random numbers, out of memory, or a fault"},
    {kExitUsage, "usage error: a wrong option, key, vector or file; nothing was written"},
    {kExitRefused, "input refused: empty, or not whole blocks; for a file, nothing was written"},
    {kExitIo, "I/O failure: a file or stream could not be read, created or written"},
};
