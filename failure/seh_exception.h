// CSEHException and its ten subclasses: processor and system faults carried
// as C++ exceptions. Each keeps the fault's code and address from the
// exception record and drops everything else (flags, parameters, context).
//
// The subclasses differ only in their what() text, a constant string of
// static lifetime; the texts are the library's own and are kept as they are
// ("devide by zero", and "stack check" without "float").
#ifndef ZELLIB_FAILURE_SEH_EXCEPTION_H
#define ZELLIB_FAILURE_SEH_EXCEPTION_H

#include <cstdint>
#include <exception>

struct _EXCEPTION_POINTERS;

class CSEHException : public std::exception {
 public:
  // Takes ExceptionCode and ExceptionAddress from the pointers' exception
  // record; the context is not read.
  explicit CSEHException(const _EXCEPTION_POINTERS* pointers);
  CSEHException(const CSEHException&) = default;
  CSEHException& operator=(const CSEHException&) = default;
  ~CSEHException() override = default;

  // "exception"
  const char* what() const noexcept override;
  virtual std::uint32_t GetCode() const;
  void* GetAddress() const { return address; }

 private:
  void* address;
  std::uint32_t code;
};

#define ZEL_DECLARE_FAULT_CLASS(name)                                               \
  class name : public CSEHException {                                               \
   public:                                                                          \
    explicit name(const _EXCEPTION_POINTERS* pointers) : CSEHException(pointers) {} \
    const char* what() const noexcept override;                                     \
  }

ZEL_DECLARE_FAULT_CLASS(access_violation);          // "access violation"
ZEL_DECLARE_FAULT_CLASS(divide_by_zero);            // "devide by zero" (integer and float)
ZEL_DECLARE_FAULT_CLASS(array_bounds_exceeded);     // "array bounds exceeded"
ZEL_DECLARE_FAULT_CLASS(overflow);                  // "overflow" (integer and float)
ZEL_DECLARE_FAULT_CLASS(priv_instruction);          // "priv. instruction"
ZEL_DECLARE_FAULT_CLASS(flt_underflow);             // "float underflow"
ZEL_DECLARE_FAULT_CLASS(flt_denormal_operand);      // "float denormal operand"
ZEL_DECLARE_FAULT_CLASS(flt_inexact_result);        // "float inexact result"
ZEL_DECLARE_FAULT_CLASS(flt_stack_check);           // "stack check"
ZEL_DECLARE_FAULT_CLASS(noncontinuable_exception);  // "noncontinuable exception"

#undef ZEL_DECLARE_FAULT_CLASS

#endif  // ZELLIB_FAILURE_SEH_EXCEPTION_H
