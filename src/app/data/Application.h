// What the windows and the data module share of the running application: its
// help file, the processing of pending window messages and the showing of
// exceptions that end a command. The program block connects ProcessMessages
// to the GUI's event loop; until then it does nothing.
#pragma once

#include <exception>
#include <functional>
#include <string>

class QWidget;

namespace orisonary {

struct TApplication {
  // Makes the platform's exception handler (TExceptionHandler) show errors
  // in message boxes.
  TApplication();

  // The help file the help commands open; set by the data module's creation.
  std::string HelpFile;
  // Lets queued window messages run (unset: nothing to process).
  std::function<void()> OnProcessMessages;

  void ProcessMessages() const {
    if (OnProcessMessages) OnProcessMessages();
  }

  // Hands E to the platform's exception handler: an error message box over
  // Parent (the active window when null), nothing for the silent EAbort.
  void HandleException(const std::exception& e, QWidget* parent = nullptr);

 private:
  QWidget* parent_ = nullptr;  // of the message being shown
};

// The one application object of the process.
TApplication& Application();

}  // namespace orisonary
