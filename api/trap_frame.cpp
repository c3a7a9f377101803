// see trap_frame.h

#include "api/trap_frame.h"

#include <windows.h>

#include "api/ZelLib.h"
#include "api/diagnostic_text.h"

namespace {

// A new line in g_errorText, written from its first byte.
DiagnosticLine ErrorLine() {
  return DiagnosticLine(g_errorText, kErrorTextSize);
}

int Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

}  // namespace

int FailUntranslatedFault() {
  ClearEngineKey();
  return Fail(ERR_FATAL);
}

int FailOutOfMemory(const std::bad_alloc& e) {
  DiscardLibrary();
  ErrorLine().Text(e.what());
  return Fail(ERR_FATAL);
}

int FailInvalidParameter(const InvalidParameterException& e) {
  ClearEngineKey();
  ErrorLine().Decimal(std::int32_t(e.GetLine())).Text(" : ").Hex(std::uint32_t(e.GetReserved()));
  return Fail(ERR_INVALID_PARAMETER);
}

int FailFault(const CSEHException& e) {
  ClearEngineKey();
  ErrorLine()
      .Text(e.what())
      .Text("( ")
      .Hex(e.GetCode())
      .Text(" ) Address: ")
      .Pointer(e.GetAddress());
  return Fail(ERR_FATAL);
}
