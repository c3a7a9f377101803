// see invalid_parameter.h

#include "runtime/invalid_parameter.h"

#include <atomic>

namespace zel {
namespace {

std::atomic<InvalidParameterHandler> g_handler{nullptr};

}  // namespace

InvalidParameterHandler SetInvalidParameterHandler(InvalidParameterHandler handler) {
  return g_handler.exchange(handler);
}

void ReportInvalidParameter() {
  if (InvalidParameterHandler handler = g_handler.load()) handler(nullptr, nullptr, nullptr, 0, 0);
}

}  // namespace zel
