// Whether the program can reach a graphical session before Qt tries to. Qt
// ends a program whose display cannot be reached with an abort (and a core
// dump); the program instead says in one line what it looked for and ends
// with a non-zero status.
#pragma once

#include <functional>
#include <string>

namespace orisonary {

// The reader of environment variables, so that tests can give their own.
using TEnvironment = std::function<std::string(const char* name)>;
std::string ProcessEnvironment(const char* name);

// Empty when the session's display variable is there for the platform Qt
// will use; else the line to print. The platform is QT_QPA_PLATFORM's first
// entry (text before ':' or ';'); when it is unset Qt picks Wayland or X,
// so either WAYLAND_DISPLAY or DISPLAY will do. Platforms that need no
// display (offscreen, minimal, vnc, ...) always pass.
std::string MissingDisplayMessage(const TEnvironment& env = ProcessEnvironment);

// The line for a display that was named but could not be reached.
std::string UnreachableDisplayMessage(const TEnvironment& env = ProcessEnvironment);

// Installs, until the returned guard is destroyed, a Qt message handler that
// turns a fatal "could not connect to display" while the application object
// is being made into UnreachableDisplayMessage on stderr and exit status 1,
// without the abort.
class TDisplayFailureGuard {
 public:
  TDisplayFailureGuard();
  ~TDisplayFailureGuard();
  TDisplayFailureGuard(const TDisplayFailureGuard&) = delete;
  TDisplayFailureGuard& operator=(const TDisplayFailureGuard&) = delete;
};

}  // namespace orisonary
