// What the system says about the process mitigations that Wine does not
// enforce, as the process itself (or its parent) can ask for them without
// administrator rights: SEHOP (32-bit x86), hardware-enforced shadow stacks
// (CET, x86-64) and Control Flow Guard. Each answer comes from the
// feature's own query, GetProcessMitigationPolicy where the system has the
// policy, so that a case is skipped only when the system says the feature
// is not in force, never because of a guess about the platform.
#ifndef ZELLIB_TESTS_KIT_MITIGATIONS_H
#define ZELLIB_TESTS_KIT_MITIGATIONS_H

#include <windows.h>

#include <string>

namespace zel_kit {

enum class State { kOn, kOff, kUnknown };

struct Mitigation {
  State state = State::kUnknown;
  std::string how;  // the query that answered, and what it said
};

// Each for the process `process` (a handle with query rights).
Mitigation SehopOf(HANDLE process);
Mitigation ShadowStackOf(HANDLE process);
Mitigation ControlFlowGuardOf(HANDLE process);

const char* StateName(State state);

// The processor's CET shadow-stack bit (CPUID leaf 7, ECX bit 7).
bool ProcessorHasShadowStacks();

}  // namespace zel_kit

#endif  // ZELLIB_TESTS_KIT_MITIGATIONS_H
