// see unwind_tables.h: 32-bit x86, where GCC's exceptions use DWARF tables.

#include <windows.h>

#include <cstring>

#include "runtime/unwind_tables.h"

// The image this code is linked into, as the linker defines it. This is how
// start-up code finds its own module: no call to the system is needed.
extern "C" IMAGE_DOS_HEADER __ImageBase;

// The static unwinder's registration interface (libgcc, unwind-dw2-fde).
extern "C" void __register_frame_info(const void* begin, void* object);
extern "C" void* __deregister_frame_info(const void* begin);

namespace zel {
namespace {

// The unwinder's bookkeeping for one table; opaque here, and smaller than
// this in every libgcc.
alignas(16) void* g_object[16];
const void* g_registered = nullptr;

constexpr char kFrameTable[] = ".eh_frame";  // and its zero byte

// Reads `size` bytes at `offset` of the file. False if it cannot.
bool ReadAt(HANDLE file, DWORD offset, char* out, DWORD size) {
  OVERLAPPED at{};
  at.Offset = offset;
  DWORD read = 0;
  return ReadFile(file, out, size, &read, &at) && read == size;
}

// A section's name: its header's eight bytes, zero-padded, or, for a longer
// name, "/" and the decimal offset of the name in the COFF string table.
// The linker writes ".eh_frame" the long way into an image that keeps its
// symbol table (one built with debug information, the default build type),
// and cuts it to ".eh_fram" in one without. The string table follows the
// symbol table in the file and is not loaded with the image: it is read
// from the module's own file, which the system keeps from being changed
// while it is loaded.
class SectionNames {
 public:
  SectionNames(HMODULE module, const IMAGE_FILE_HEADER& header) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || header.PointerToSymbolTable == 0) return;
    file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    strings_ = header.PointerToSymbolTable + header.NumberOfSymbols * IMAGE_SIZEOF_SYMBOL;
  }
  ~SectionNames() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  SectionNames(const SectionNames&) = delete;
  SectionNames& operator=(const SectionNames&) = delete;

  bool IsFrameTable(const IMAGE_SECTION_HEADER& section) const {
    const char* name = reinterpret_cast<const char*>(section.Name);
    if (name[0] != '/') return std::memcmp(name, kFrameTable, 8) == 0;
    DWORD offset = 0;
    for (int i = 1; i < 8 && name[i] >= '0' && name[i] <= '9'; ++i)
      offset = 10 * offset + DWORD(name[i] - '0');
    char long_name[sizeof kFrameTable];
    return file_ != INVALID_HANDLE_VALUE &&
           ReadAt(file_, strings_ + offset, long_name, sizeof long_name) &&
           std::memcmp(long_name, kFrameTable, sizeof kFrameTable) == 0;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  DWORD strings_ = 0;
};

// The start of this module's .eh_frame section, found by its name.
const void* OwnFrameTable() {
  const auto* base = reinterpret_cast<const unsigned char*>(&__ImageBase);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
  const SectionNames names(reinterpret_cast<HMODULE>(const_cast<unsigned char*>(base)),
                           nt->FileHeader);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (names.IsFrameTable(*section)) return base + section->VirtualAddress;
  }
  return nullptr;
}

}  // namespace

void RegisterOwnUnwindTables() {
  // Only then did the start-up code register them elsewhere.
  if (GetModuleHandleW(L"libgcc_s_dw2-1.dll") == nullptr) return;
  const void* table = OwnFrameTable();
  if (table == nullptr) return;
  __register_frame_info(table, g_object);
  g_registered = table;
}

void DeregisterOwnUnwindTables() {
  if (g_registered == nullptr) return;
  __deregister_frame_info(g_registered);
  g_registered = nullptr;
}

}  // namespace zel
