// see seh_exception.h

#include "failure/seh_exception.h"

#include <windows.h>

CSEHException::CSEHException(const EXCEPTION_POINTERS* pointers)
    : std::exception(),
      address(pointers->ExceptionRecord->ExceptionAddress),
      code(pointers->ExceptionRecord->ExceptionCode) {}

const char* CSEHException::what() const noexcept {
  return "exception";
}

std::uint32_t CSEHException::GetCode() const {
  return code;
}

// Each fault class's constant text.
#define ZEL_FAULT_TEXT(name, text)          \
  const char* name::what() const noexcept { \
    return text;                            \
  }

ZEL_FAULT_TEXT(access_violation, "access violation")
ZEL_FAULT_TEXT(divide_by_zero, "devide by zero")
ZEL_FAULT_TEXT(array_bounds_exceeded, "array bounds exceeded")
ZEL_FAULT_TEXT(overflow, "overflow")
ZEL_FAULT_TEXT(priv_instruction, "priv. instruction")
ZEL_FAULT_TEXT(flt_underflow, "float underflow")
ZEL_FAULT_TEXT(flt_denormal_operand, "float denormal operand")
ZEL_FAULT_TEXT(flt_inexact_result, "float inexact result")
ZEL_FAULT_TEXT(flt_stack_check, "stack check")
ZEL_FAULT_TEXT(noncontinuable_exception, "noncontinuable exception")

#undef ZEL_FAULT_TEXT
