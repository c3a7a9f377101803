// see machine.h

#include "tests/kit/machine.h"

#include <cpuid.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tests/kit/mitigations.h"

namespace zel_kit {
namespace {

// Collects plain facts about the host and lays them out as labelled text. DescribeMachine runs the
// helpers in turn and stores their strings in a Machine; Properties pairs each with a label, and
// Text prints those pairs. The helpers share no state, and a query that fails yields a phrase such
// as "unknown" or is left out, so one missing answer doesn't stop the rest. Only EnginePath runs
// code of the module under test; ModuleVersion just reads its file.
std::string WindowsVersion() {
  // RtlGetVersion tells the version the system has, not the one a
  // manifest-less program is told by GetVersionEx.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  const auto get = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOEXW v{};
  // RtlGetVersion reads this size to tell which structure it was given, so it has to be set before
  // the call.
  v.dwOSVersionInfoSize = sizeof v;
  char text[256] = "unknown";
  if (get != nullptr && get(&v) == 0)
    std::snprintf(text, sizeof text, "%lu.%lu build %lu", v.dwMajorVersion, v.dwMinorVersion,
                  v.dwBuildNumber);
  std::string out = text;
  // The update revision and the release's name, where the registry has them.
  HKEY key;
  // KEY_WOW64_64KEY makes a 32-bit runner read the 64-bit view of the registry instead of being
  // redirected to the 32-bit one.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    DWORD ubr = 0, size = sizeof ubr;
    if (RegQueryValueExA(key, "UBR", nullptr, nullptr, reinterpret_cast<BYTE*>(&ubr), &size) ==
        ERROR_SUCCESS)
      out += "." + std::to_string(ubr);
    for (const char* name : {"ProductName", "DisplayVersion"}) {
      char value[128] = {};
      // The query overwrites size with the length it read, so it is reset for each name. One byte
      // is held back so that the zeroed buffer stays terminated even if the stored string has no
      // terminator.
      size = sizeof value - 1;
      if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
          ERROR_SUCCESS)
        out += std::string(", ") + value;
    }
    RegCloseKey(key);
  }
  BOOL wow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64)
    out += " (32-bit process on 64-bit Windows)";
  return out;
}

std::string ProcessorBrand() {
  unsigned regs[12] = {};
  // With 0x80000000 this returns the highest extended leaf; the brand string needs leaves
  // 0x80000002 to 0x80000004.
  if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004) return "unknown";
  for (unsigned i = 0; i < 3; ++i)
    __get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
  // Three leaves of four 4-byte registers give 48 bytes; the 49th stays zero and ends the string.
  char brand[49] = {};
  std::memcpy(brand, regs, 48);
  std::string b = brand;
  const size_t first = b.find_first_not_of(' ');
  return first == std::string::npos ? "unknown" : b.substr(first);
}

std::string ProcessorFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::string out;
  auto add = [&](bool has, const char* name) {
    if (has) out += out.empty() ? name : std::string(" ") + name;
  };
  __get_cpuid(1, &a, &b, &c, &d);
  add(c & bit_SSSE3, "SSSE3");
  add(c & bit_SSE4_1, "SSE4.1");
  add(c & bit_AES, "AES-NI");
  add(c & bit_AVX, "AVX");
  // Kept now because the leaf 7 query below overwrites c.
  const bool osxsave = c & bit_OSXSAVE;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    add(b & bit_AVX2, "AVX2");
    add(b & bit_AVX512F, "AVX512F");
    add(c & (1u << 9), "VAES");
    add(c & (1u << 7), "CET-SS");
  }
  // xgetbv raises an invalid-opcode fault unless the system has set OSXSAVE. The value shows which
  // register states the system enabled, which the CPUID bits alone don't: 0x7 means x87, SSE and
  // AVX.
  if (osxsave) {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    char xcr0[32];
    std::snprintf(xcr0, sizeof xcr0, " (XCR0 0x%x)", lo);
    out += xcr0;
  }
  return out.empty() ? "none of those looked for" : out;
}

std::string ModuleVersion(const std::string& dll) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &ignored);
  std::string data(size, '\0');
  // A size of 0 ends the test before the empty buffer is used.
  if (size == 0 || !GetFileVersionInfoA(dll.c_str(), 0, size, &data[0]))
    return "no version resource in " + dll;
  // Will point into data, so data has to live until the text is formatted.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info)
    return "no fixed version information";
  char text[96];
  // Each DWORD packs two 16-bit parts, high half first: 0x00020001 prints as 2.1.
  std::snprintf(text, sizeof text, "file %lu.%lu.%lu.%lu, product %lu.%lu.%lu.%lu",
                info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
                info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF,
                info->dwProductVersionMS >> 16, info->dwProductVersionMS & 0xFFFF,
                info->dwProductVersionLS >> 16, info->dwProductVersionLS & 0xFFFF);
  return text;
}

// The test build chooses its path with the product's code, at its first
// call; the product exports nothing that names its choice.
std::string EnginePath(const std::string& test_dll) {
  // This flag makes the DLL's own folder the start of the search for its dependencies, and it
  // calls for a full path.
  HMODULE dll = LoadLibraryExA(test_dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (dll == nullptr) return "unknown: " + test_dll + " did not load";
  using Call = int(__stdcall*)(unsigned char*, int, int, unsigned char*, char*, unsigned int);
  using Name = const char*(__stdcall*)();
  const auto encrypt =
      reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(dll, "encrypt")));
  const auto name =
      reinterpret_cast<Name>(reinterpret_cast<void*>(GetProcAddress(dll, "zelTestCipherPathName")));
  std::string out = "unknown: the test build names no path";
  if (encrypt != nullptr && name != nullptr) {
    unsigned char data[16] = {}, iv[16];
    char key[17] = "self-test engine";
    // One 16-byte block (4 by 4) is enough to make the choice happen; the result is ignored
    // because only the name is wanted.
    encrypt(data, 4, 4, iv, key, 16);
    out = name();
  }
  // The name was copied into out first, since its pointer may lead into the DLL being unloaded.
  FreeLibrary(dll);
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Machine::Properties() const {
  return {{"kit", architecture},
          {"windows", windows},
          {"processor", processor},
          {"processor features", features},
          {"engine path", engine_path},
          {"ZelLib.dll version", module_version},
          {"runner's mitigations", runner_mitigations}};
}

std::string Machine::Text() const {
  std::string out = "ZelLib self-test\n";
  for (const auto& p : Properties()) {
    char line[600];
    // The label column is 22 wide; the longest label with its colon takes 21.
    std::snprintf(line, sizeof line, "  %-22s %s\n", (p.first + ":").c_str(), p.second.c_str());
    out += line;
  }
  return out;
}

Machine DescribeMachine(const std::string& folder) {
  Machine m;
  // Pointer size tells the runner's own bitness, so a 32-bit build on 64-bit Windows reports
  // win32.
  m.architecture = sizeof(void*) == 8 ? "win64" : "win32";
  m.windows = WindowsVersion();
  m.processor = ProcessorBrand();
  m.features = ProcessorFeatures();
  m.engine_path = EnginePath(folder + "\\tests\\ZelLibTest.dll");
  m.module_version = ModuleVersion(folder + "\\ZelLib.dll");
  // SehopOf compares its argument with GetCurrentProcess() before trying its older query, so this
  // exact handle keeps that fallback open.
  const Mitigation sehop = SehopOf(GetCurrentProcess());
  const Mitigation cet = ShadowStackOf(GetCurrentProcess());
  const Mitigation cfg = ControlFlowGuardOf(GetCurrentProcess());
  m.runner_mitigations = std::string("SEHOP ") + StateName(sehop.state) + " (" + sehop.how +
                         "), CET shadow stack " + StateName(cet.state) + " (" + cet.how +
                         "), CFG " + StateName(cfg.state) + " (" + cfg.how + ")";
  return m;
}

}  // namespace zel_kit
