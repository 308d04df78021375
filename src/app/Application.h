// What the windows and the data module share of the running application: its
// help file and the processing of pending window messages. The program block
// connects ProcessMessages to the GUI's event loop; until then it does nothing.
#pragma once

#include <functional>
#include <string>

namespace orisonary {

struct TApplication {
  // The help file the help commands open; set by the data module's creation.
  std::string HelpFile;
  // Lets queued window messages run (unset: nothing to process).
  std::function<void()> OnProcessMessages;

  void ProcessMessages() const {
    if (OnProcessMessages) OnProcessMessages();
  }
};

// The one application object of the process.
TApplication& Application();

}  // namespace orisonary
