// One case of the self-test as a process of its own, so that a crash or a
// hang is a result and not the end of the run: started with its arguments,
// environment and (where asked) the SEHOP mitigation attribute, its output
// collected, ended when its time is up.
#ifndef ZELLIB_TESTS_KIT_CHILD_PROCESS_H
#define ZELLIB_TESTS_KIT_CHILD_PROCESS_H

#include <string>
#include <utility>
#include <vector>

#include "tests/kit/mitigations.h"

namespace zel_kit {

struct ChildRequest {
  std::string program;  // full path
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // added to the runner's own
  std::string directory;
  double timeout_seconds = 120;
  // Started with PROCESS_CREATION_MITIGATION_POLICY_SEHOP_ENABLE, which any
  // user may ask for a process it creates.
  bool sehop = false;
};

struct ChildResult {
  bool started = false;
  std::string start_error;
  bool timed_out = false;
  unsigned long exit_code = 0;
  double seconds = 0;
  std::string output;  // standard output and error, interleaved
  // What the system said of the process while it was suspended at its
  // start, and a note when the SEHOP attribute was refused.
  Mitigation sehop, shadow_stack, cfg;
  std::string launch_note;
};

ChildResult RunChild(const ChildRequest& request);

// The argument quoted as CommandLineToArgvW and the C run-time read it back.
std::string QuoteArgument(const std::string& arg);

}  // namespace zel_kit

#endif  // ZELLIB_TESTS_KIT_CHILD_PROCESS_H
