// The machine a self-test ran on, as its report names it: the Windows
// version and build, the processor and its features, the engine path the
// module chose on it, the module's version, and the mitigations the
// runner's own process has.
#ifndef ZELLIB_TESTS_KIT_MACHINE_H
#define ZELLIB_TESTS_KIT_MACHINE_H

#include <string>
#include <utility>
#include <vector>

namespace zel_kit {

struct Machine {
  std::string architecture;  // of the kit: win32 or win64
  std::string windows;       // version, build and edition as the system reports them
  std::string processor;     // brand string
  std::string features;      // the CPUID bits the module and the cases look at
  std::string engine_path;   // as the test build of the module reports its choice
  std::string module_version;
  std::string runner_mitigations;

  std::vector<std::pair<std::string, std::string>> Properties() const;
  std::string Text() const;
};

// `folder` holds ZelLib.dll and tests\ZelLibTest.dll.
Machine DescribeMachine(const std::string& folder);

}  // namespace zel_kit

#endif  // ZELLIB_TESTS_KIT_MACHINE_H
