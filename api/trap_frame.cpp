// see trap_frame.h

#include "api/trap_frame.h"

#include <windows.h>

#include "api/ZelLib.h"
#include "api/diagnostic_text.h"

namespace zel {
namespace {

int Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

}  // namespace

int FailUntranslatedFault() {
  return Fail(ERR_FATAL);
}

int FailOutOfMemory(const std::bad_alloc& e) {
  DiscardLibrary();
  ErrorTextLine().line().Text(e.what());
  return Fail(ERR_FATAL);
}

int FailInvalidParameter(const InvalidParameterException& e) {
  ErrorTextLine()
      .line()
      .Decimal(std::int32_t(e.GetLine()))
      .Text(" : ")
      .Hex(std::uint32_t(e.GetReserved()));
  return Fail(ERR_INVALID_PARAMETER);
}

int FailFault(const CSEHException& e) {
  ErrorTextLine()
      .line()
      .Text(e.what())
      .Text("( ")
      .Hex(e.GetCode())
      .Text(" ) Address: ")
      .Pointer(e.GetAddress());
  return Fail(ERR_FATAL);
}

}  // namespace zel
