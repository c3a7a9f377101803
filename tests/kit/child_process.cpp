// see child_process.h

#include "tests/kit/child_process.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <map>

namespace zel_kit {
namespace {

std::wstring Wide(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], int(w.size()));
  w.resize(n > 0 ? n : 0);
  return w;
}

std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = wchar_t(std::towupper(c));
  return s;
}

// The runner's environment with the case's variables set over it, as the
// sorted block CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::wstring, std::wstring> vars;  // by upper-case name: Windows' names ignore case
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    const size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
    if (eq == std::wstring::npos) continue;
    vars[Upper(entry.substr(0, eq))] = entry;
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& kv : extra) vars[Upper(Wide(kv.first))] = Wide(kv.first + "=" + kv.second);
  std::wstring block;
  for (const auto& kv : vars) block += kv.second + L'\0';
  return block + L'\0';
}

struct Reader {
  HANDLE pipe;
  std::string* out;
};

DWORD WINAPI ReadAll(void* context) {
  const Reader* r = static_cast<Reader*>(context);
  HANDLE pipe = r->pipe;
  std::string* out = r->out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    // A runaway case may print without end; its first and last parts are
    // what tells what happened.
    if (out->size() < (4u << 20)) out->append(buffer, got);
  }
  return 0;
}

// The attribute list that starts a process with SEHOP in force.
struct SehopAttribute {
  std::vector<char> storage;
  DWORD64 policy = PROCESS_CREATION_MITIGATION_POLICY_SEHOP_ENABLE;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  bool Make() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, &policy,
                                     sizeof policy, nullptr, nullptr);
  }
  ~SehopAttribute() {
    if (list) DeleteProcThreadAttributeList(list);
  }
};

}  // namespace

std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, '\\');
  return q + "\"";
}

ChildResult RunChild(const ChildRequest& request) {
  ChildResult result;
  std::string command = QuoteArgument(request.program);
  for (const auto& a : request.args) command += " " + QuoteArgument(a);
  std::wstring wide_command = Wide(command);
  const std::wstring environment = EnvironmentBlock(request.env);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    result.start_error = "CreatePipe failed: " + std::to_string(GetLastError());
    return result;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input;
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = write_end;
  SehopAttribute sehop;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW;
  if (request.sehop) {
    if (sehop.Make()) {
      startup.lpAttributeList = sehop.list;
      startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
      result.launch_note = "the SEHOP mitigation attribute could not be built (error " +
                           std::to_string(GetLastError()) + ")";
    }
  }
  const std::wstring directory = Wide(request.directory);
  PROCESS_INFORMATION process{};
  const ULONGLONG start = GetTickCount64();
  BOOL created = CreateProcessW(nullptr, &wide_command[0], nullptr, nullptr, TRUE, flags,
                                const_cast<wchar_t*>(environment.c_str()), directory.c_str(),
                                &startup.StartupInfo, &process);
  if (!created && (flags & EXTENDED_STARTUPINFO_PRESENT)) {
    // A system that does not know the attribute refuses the whole creation:
    // the case then starts without it and its own query says SEHOP is off.
    result.launch_note = "the system refused the SEHOP mitigation attribute (error " +
                         std::to_string(GetLastError()) + "); started without it";
    flags &= ~DWORD(EXTENDED_STARTUPINFO_PRESENT);
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
    created = CreateProcessW(nullptr, &wide_command[0], nullptr, nullptr, TRUE, flags,
                             const_cast<wchar_t*>(environment.c_str()), directory.c_str(),
                             &startup.StartupInfo, &process);
  }
  CloseHandle(write_end);
  if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
  if (!created) {
    result.start_error = "CreateProcess failed: error " + std::to_string(GetLastError());
    CloseHandle(read_end);
    return result;
  }
  result.started = true;
  result.sehop = SehopOf(process.hProcess);
  result.shadow_stack = ShadowStackOf(process.hProcess);
  result.cfg = ControlFlowGuardOf(process.hProcess);
  Reader context{read_end, &result.output};
  HANDLE reader = CreateThread(nullptr, 0, ReadAll, &context, 0, nullptr);
  ResumeThread(process.hThread);

  const DWORD wait_ms = DWORD(request.timeout_seconds * 1000);
  if (WaitForSingleObject(process.hProcess, wait_ms) == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 0xFFFFFFFF);
    WaitForSingleObject(process.hProcess, 10000);
  }
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  result.seconds = double(GetTickCount64() - start) / 1000.0;
  // The pipe ends when the case and everything it started have closed their
  // ends; a grandchild that outlives a timeout must not hold the run up.
  if (WaitForSingleObject(reader, 10000) == WAIT_TIMEOUT) {
    CancelSynchronousIo(reader);
    WaitForSingleObject(reader, 5000);
  }
  CloseHandle(reader);
  CloseHandle(read_end);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace zel_kit
