// see fault_translator.h

#include "failure/fault_translator.h"

#include "failure/seh_exception.h"

namespace zel {

FaultTranslator InstallFaultTranslator() {
  return SetThreadFaultTranslator(&TranslateFault);
}

void TranslateFault(unsigned int code, EXCEPTION_POINTERS* pointers) {
  switch (code) {
    case 0xC0000005:
      throw access_violation(pointers);
    case 0xC0000025:
      throw noncontinuable_exception(pointers);
    case 0xC000008C:
      throw array_bounds_exceeded(pointers);
    case 0xC000008D:
      throw flt_denormal_operand(pointers);
    case 0xC000008E:
      throw divide_by_zero(pointers);
    case 0xC000008F:
      throw flt_inexact_result(pointers);
    case 0xC0000091:
      throw overflow(pointers);
    case 0xC0000092:
      throw flt_stack_check(pointers);
    case 0xC0000093:
      throw flt_underflow(pointers);
    case 0xC0000094:
      throw divide_by_zero(pointers);
    case 0xC0000095:
      throw overflow(pointers);
    case 0xC0000096:
      throw priv_instruction(pointers);
    default:
      throw CSEHException(pointers);
  }
}

}  // namespace zel
