// see invalid_parameter_handler.h

#include "failure/invalid_parameter_handler.h"

#include <memory>

#include "guard/fault_guard.h"

namespace zel {

InvalidParameterHandler InstallInvalidParameterHandler() {
  return SetInvalidParameterHandler(&OnInvalidParameter);
}

void OnInvalidParameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                        unsigned int line, std::uintptr_t reserved) {
  const std::unique_ptr<InvalidParameterException> report(
      CreateInvalidParameterException(expression, function, file, line, reserved));
  throw InvalidParameterException(*report);
}

InvalidParameterException* CreateInvalidParameterException(const wchar_t* expression,
                                                           const wchar_t* function,
                                                           const wchar_t* file, unsigned int line,
                                                           std::uintptr_t reserved) {
  // Shared with the guarded step, which may be abandoned by a fault after the
  // allocation: the pointer must be in memory, not in a register.
  InvalidParameterException* volatile report = nullptr;
  bool filled = false;
  auto fill = [&] {
    try {
      report = new InvalidParameterException();
      report->SetInfo(expression, function, file, line, reserved);
      filled = true;
    } catch (...) {
    }
  };
  FaultReport fault;
  const bool completed = RunGuarded(fill, &fault);
  if (completed && filled) return report;
  delete report;
  return new InvalidParameterException();
}

}  // namespace zel
