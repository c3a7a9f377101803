// InvalidParameterException: a failed parameter check of the module's
// run-time layer, carried as a C++ exception.
//
// The three texts are fixed arrays of 16-bit characters inside the object,
// always zero-terminated; a longer text is cut silently. Nothing here
// allocates, throws or fails; reading an unreadable text faults in the
// caller's thread (CreateInvalidParameterException guards against that).
#ifndef ZELLIB_FAILURE_INVALID_PARAMETER_EXCEPTION_H
#define ZELLIB_FAILURE_INVALID_PARAMETER_EXCEPTION_H

#include <cstdint>
#include <exception>

class InvalidParameterException : public std::exception {
 public:
  static constexpr int kExpressionCapacity = 1029;  // 1,028 characters and the terminator
  static constexpr int kFunctionCapacity = 321;
  static constexpr int kFileCapacity = 301;

  // Empty texts, line 0, reserved 0.
  InvalidParameterException();
  InvalidParameterException(const InvalidParameterException&) = default;
  InvalidParameterException& operator=(const InvalidParameterException&) = default;
  ~InvalidParameterException() override = default;

  // Fills all five fields. A null text becomes the empty text; otherwise the
  // field is cleared and at most capacity - 1 characters are copied.
  void SetInfo(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
               std::uint32_t line, std::uintptr_t reserved);

  std::uint32_t GetLine() const { return line; }
  std::uintptr_t GetReserved() const { return reserved; }

 private:
  friend class InvalidParameterExceptionTestAccess;  // reads the texts in unit tests

  wchar_t expression[kExpressionCapacity];
  wchar_t function[kFunctionCapacity];
  wchar_t file[kFileCapacity];
  std::uint32_t line;
  std::uintptr_t reserved;
};

#endif  // ZELLIB_FAILURE_INVALID_PARAMETER_EXCEPTION_H
