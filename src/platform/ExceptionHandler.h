// The application's handler of exceptions that end a command: what the
// program does with an error nobody else dealt with. HandleException shows the
// exception's message through the installed handler, except for the silent
// EAbort, which it drops: an operation that stops with EAbort has already
// told the user what they need to know (or nothing needs telling). The
// application installs a handler that shows a message box; until then the
// message goes to standard error. Data sets hand exceptions here from their
// InternalHandleException.
#pragma once

#include <exception>
#include <functional>

namespace orisonary {

class TExceptionHandler {
 public:
  using TShowException = std::function<void(const std::exception& e)>;

  // Installs Show (nullptr: standard error again); returns the one it replaces.
  static TShowException SetOnException(TShowException show);
  // True for the silent abort.
  static bool IsSilent(const std::exception& e);
  // Shows E unless it is silent.
  static void HandleException(const std::exception& e);
  // The exception being handled. REQUIRES: called inside a catch block.
  // One that is not a std::exception is shown as "Unknown exception".
  static void HandleCurrentException();
};

}  // namespace orisonary
