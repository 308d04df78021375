/*
 * Keeps one process-wide show function and routes each unhandled exception. EAbort and its
 * subclasses are dropped, others go to the installed function, and without one the message goes to
 * standard error.
 */
#include "platform/ExceptionHandler.h"

#include <cstdio>
#include <utility>

#include "platform/Exceptions.h"

namespace orisonary {

namespace {

TExceptionHandler::TShowException& Installed() {
  // The function-local static is created on first use, so the handler can be installed before or
  // after other statics.
  static TExceptionHandler::TShowException show;
  return show;
}

}  // namespace

TExceptionHandler::TShowException TExceptionHandler::SetOnException(TShowException show) {
  return std::exchange(Installed(), std::move(show));
}

bool TExceptionHandler::IsSilent(const std::exception& e) { return dynamic_cast<const EAbort*>(&e) != nullptr; }

void TExceptionHandler::HandleException(const std::exception& e) {
  if (IsSilent(e)) return;
  if (const TShowException& show = Installed()) {
    show(e);
    return;
  }
  std::fprintf(stderr, "%s\n", e.what());
}

void TExceptionHandler::HandleCurrentException() {
  try {
    // Rethrowing the active exception lets it be classified by type.
    throw;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    // Exceptions not derived from std::exception get a fixed message so they can pass through the
    // same path.
    HandleException(Exception("Unknown exception"));
  }
}

}  // namespace orisonary
