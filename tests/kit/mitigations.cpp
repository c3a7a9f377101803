// see mitigations.h

#include "tests/kit/mitigations.h"

#include <cpuid.h>
#include <winternl.h>

#include <cstdio>

namespace zel_kit {
namespace {

// The policy numbers of PROCESS_MITIGATION_POLICY (winnt.h), written out
// because the older ones of the headers here lack the SEHOP policy, which
// Windows 11 added.
constexpr int kControlFlowGuardPolicy = 7;
constexpr int kUserShadowStackPolicy = 15;
constexpr int kSehopPolicy = 18;

using GetPolicyFn = BOOL(WINAPI*)(HANDLE, int, void*, SIZE_T);

// The policy's flags word (each policy's structure is one DWORD of flags),
// or false when the system has no such query or refuses it.
bool PolicyFlags(HANDLE process, int policy, DWORD* flags, std::string* how) {
  static const auto get = reinterpret_cast<GetPolicyFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessMitigationPolicy")));
  char text[96];
  if (get == nullptr) {
    *how = "GetProcessMitigationPolicy: not in this system's kernel32";
    return false;
  }
  *flags = 0;
  if (!get(process, policy, flags, sizeof *flags)) {
    std::snprintf(text, sizeof text, "GetProcessMitigationPolicy(%d): error %lu", policy,
                  GetLastError());
    *how = text;
    return false;
  }
  std::snprintf(text, sizeof text, "GetProcessMitigationPolicy(%d): flags 0x%lx", policy, *flags);
  *how = text;
  return true;
}

Mitigation FromPolicy(HANDLE process, int policy) {
  Mitigation m;
  DWORD flags = 0;
  if (PolicyFlags(process, policy, &flags, &m.how))
    m.state = (flags & 1) ? State::kOn : State::kOff;
  return m;
}

}  // namespace

Mitigation SehopOf(HANDLE process) {
  Mitigation m;
  if (sizeof(void*) == 8) {
    m.state = State::kOff;
    m.how = "x86-64 has no exception-record chain to validate";
    return m;
  }
  m = FromPolicy(process, kSehopPolicy);
  if (m.state != State::kUnknown) return m;
  // Before Windows 11 the state is the process's execute option
  // MEM_EXECUTE_OPTION_DISABLE_EXCEPTION_CHAIN_VALIDATION (0x40), readable
  // for the calling process only.
  if (process != GetCurrentProcess()) return m;
  using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  ULONG flags = 0;
  const int kExecuteFlags = 34;  // ProcessExecuteFlags
  char text[96];
  const LONG status = query ? query(process, kExecuteFlags, &flags, sizeof flags, nullptr) : -1;
  if (status != 0) {
    std::snprintf(text, sizeof text, "%s; ProcessExecuteFlags: status 0x%08lx", m.how.c_str(),
                  static_cast<unsigned long>(status));
    m.how = text;
    return m;
  }
  m.state = (flags & 0x40) ? State::kOff : State::kOn;
  std::snprintf(text, sizeof text, "ProcessExecuteFlags 0x%lx", flags);
  m.how = text;
  return m;
}

Mitigation ShadowStackOf(HANDLE process) {
  if (sizeof(void*) == 4) {
    Mitigation m;
    m.state = State::kOff;
    m.how = "user-mode shadow stacks are for x86-64 processes only";
    return m;
  }
  return FromPolicy(process, kUserShadowStackPolicy);
}

Mitigation ControlFlowGuardOf(HANDLE process) {
  return FromPolicy(process, kControlFlowGuardPolicy);
}

const char* StateName(State state) {
  switch (state) {
    case State::kOn:
      return "on";
    case State::kOff:
      return "off";
    default:
      return "unknown";
  }
}

bool ProcessorHasShadowStacks() {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (c >> 7) & 1;
}

}  // namespace zel_kit
