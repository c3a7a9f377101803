// see ansi_char_count.h

#include "platform/ansi_char_count.h"

#include <windows.h>

namespace zel {
namespace {

// Written only at process attach, before any call can run; read-only after.
bool g_leadByte[256];
unsigned int g_codePage;

}  // namespace

void CaptureAnsiCodePage() {
  for (bool& lead : g_leadByte) lead = false;
  g_codePage = GetACP();
  CPINFO info;
  if (!GetCPInfo(g_codePage, &info)) return;
  // LeadByte holds up to five [first, last] ranges, ended by a zero pair.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) g_leadByte[b] = true;
  }
}

unsigned int CapturedAnsiCodePage() {
  return g_codePage;
}

std::size_t AnsiCharCount(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  std::size_t count = 0;
  for (; *p != 0; ++count, ++p) {
    if (g_leadByte[*p] && *++p == 0) break;
  }
  return count;
}

}  // namespace zel
