// see process_resources.h

#include "tests/host/process_resources.h"

#include <vector>

namespace zel_test {
namespace {

// SYSTEM_HANDLE_INFORMATION, as NtQuerySystemInformation fills it.
struct HandleEntry {
  USHORT process;
  USHORT creator_back_trace;
  UCHAR type;
  UCHAR attributes;
  USHORT handle;
  PVOID object;
  ULONG access;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
constexpr ULONG kSystemHandleInformation = 16;

}  // namespace

DWORD OpenHandles() {
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const Query query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  static std::vector<char> buffer(1 << 16);
  ULONG needed = 0;
  while (query(kSystemHandleInformation, buffer.data(), ULONG(buffer.size()), &needed) != 0)
    buffer.resize(buffer.size() * 2);
  const HandleTable* table = reinterpret_cast<const HandleTable*>(buffer.data());
  const USHORT self = USHORT(GetCurrentProcessId());
  DWORD n = 0;
  for (ULONG i = 0; i < table->count; ++i) n += table->entries[i].process == self;
  return n;
}

int FreeTlsIndexes() {
  static DWORD taken[4096];
  int n = 0;
  while (n < 4096 && (taken[n] = TlsAlloc()) != TLS_OUT_OF_INDEXES) ++n;
  for (int i = 0; i < n; ++i) TlsFree(taken[i]);
  return n;
}

int FreeFlsIndexes() {
  static DWORD taken[8192];
  int n = 0;
  while (n < 8192 && (taken[n] = FlsAlloc(nullptr)) != FLS_OUT_OF_INDEXES) ++n;
  for (int i = 0; i < n; ++i) FlsFree(taken[i]);
  return n;
}

}  // namespace zel_test
