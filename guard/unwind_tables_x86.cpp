// see unwind_tables.h: 32-bit x86, where GCC's exceptions use DWARF tables.

#include <windows.h>

#include <cstring>

#include "guard/unwind_tables.h"
#include "platform/module_image.h"

// The static unwinder's registration interface (libgcc, unwind-dw2-fde).
extern "C" void __register_frame_info(const void* begin, void* object);
extern "C" void* __deregister_frame_info(const void* begin);

namespace zel {
namespace {

// The unwinder's bookkeeping for one table; opaque here, and smaller than
// this in every libgcc.
alignas(16) void* g_object[16];
const void* g_registered = nullptr;

// The start of this module's .eh_frame section, from its PE header.
const void* OwnFrameTable() {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(OwnImage().begin);
  if (base == nullptr) return nullptr;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, ".eh_frame", 8) == 0) return base + section->VirtualAddress;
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
