// see trap_frame.h

#include "api/trap_frame.h"

#include <windows.h>

#include <new>

#include "api/ZelLib.h"
#include "api/diagnostic_text.h"
#include "api/library.h"
#include "failure/failures.h"
#include "platform/fault_guard.h"

namespace {

struct GuardedSteps {
  CallBody body;
  void* arguments;
  int result;
};

void RunSteps(void* context) {
  GuardedSteps* steps = static_cast<GuardedSteps*>(context);
  CZelLib* lib = EnsureLibrary();
  steps->result = steps->body(lib, steps->arguments);
}

// A new line in g_errorText, written from its first byte.
DiagnosticLine ErrorLine() {
  return DiagnosticLine(g_errorText, kErrorTextSize);
}

int Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

}  // namespace

int RunInTrapFrame(CallBody body, void* arguments, const zel::AbandonAction* on_abandon,
                   bool* body_returned) {
  *body_returned = false;
  try {
    GuardedSteps steps{body, arguments, 0};
    if (zel::RunTranslated(RunSteps, &steps, on_abandon)) {
      *body_returned = true;
      return steps.result;
    }
    ClearEngineKey();
    return Fail(ERR_FATAL);
  } catch (const std::bad_alloc& e) {
    DiscardLibrary();
    ErrorLine().Text(e.what());
    return Fail(ERR_FATAL);
  } catch (const InvalidParameterException& e) {
    ClearEngineKey();
    ErrorLine().Decimal(std::int32_t(e.GetLine())).Text(" : ").Hex(std::uint32_t(e.GetReserved()));
    return Fail(ERR_INVALID_PARAMETER);
  } catch (const CSEHException& e) {
    ClearEngineKey();
    ErrorLine()
        .Text(e.what())
        .Text("( ")
        .Hex(e.GetCode())
        .Text(" ) Address: ")
        .Pointer(e.GetAddress());
    return Fail(ERR_FATAL);
  }
}
