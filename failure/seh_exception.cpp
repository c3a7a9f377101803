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

const char* access_violation::what() const noexcept {
  return "access violation";
}
const char* divide_by_zero::what() const noexcept {
  return "devide by zero";
}
const char* array_bounds_exceeded::what() const noexcept {
  return "array bounds exceeded";
}
const char* overflow::what() const noexcept {
  return "overflow";
}
const char* priv_instruction::what() const noexcept {
  return "priv. instruction";
}
const char* flt_underflow::what() const noexcept {
  return "float underflow";
}
const char* flt_denormal_operand::what() const noexcept {
  return "float denormal operand";
}
const char* flt_inexact_result::what() const noexcept {
  return "float inexact result";
}
const char* flt_stack_check::what() const noexcept {
  return "stack check";
}
const char* noncontinuable_exception::what() const noexcept {
  return "noncontinuable exception";
}
