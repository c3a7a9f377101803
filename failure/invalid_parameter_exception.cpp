// see invalid_parameter_exception.h

#include "failure/invalid_parameter_exception.h"

namespace {

template <int Capacity>
void CopyBounded(wchar_t (&field)[Capacity], const wchar_t* text) {
  for (wchar_t& unit : field) unit = 0;
  if (text == nullptr) return;
  for (int i = 0; i < Capacity - 1 && text[i] != 0; ++i) field[i] = text[i];
}

}  // namespace

InvalidParameterException::InvalidParameterException()
    : std::exception(), expression{}, function{}, file{}, line(0), reserved(0) {}

void InvalidParameterException::SetInfo(const wchar_t* expression_text,
                                        const wchar_t* function_text, const wchar_t* file_text,
                                        std::uint32_t line_number, std::uintptr_t reserved_value) {
  CopyBounded(expression, expression_text);
  CopyBounded(function, function_text);
  CopyBounded(file, file_text);
  reserved = reserved_value;
  line = line_number;
}
