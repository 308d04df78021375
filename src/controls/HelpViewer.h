// Help topics are shown through one replaceable interface: windows ask for a
// topic by its number, in the normal help window or as a pop-up. Until the
// help window exists, the viewer in use only remembers what was asked; tests
// install their own to see which topic a window asked for.
#pragma once

#include <vector>

namespace orisonary {

enum class THelpWindow { Normal, Popup };

class THelpViewer {
 public:
  THelpViewer() = default;
  THelpViewer(const THelpViewer&) = delete;
  THelpViewer& operator=(const THelpViewer&) = delete;
  virtual ~THelpViewer() = default;

  virtual void ShowTopic(int topic, THelpWindow window) = 0;
};

// Remembers every topic asked for, in order.
class THelpTopicLog : public THelpViewer {
 public:
  struct TRequest {
    int Topic;
    THelpWindow Window;
  };

  void ShowTopic(int topic, THelpWindow window) override { Requests.push_back({topic, window}); }

  std::vector<TRequest> Requests;
};

// The viewer in use: a THelpTopicLog unless SetHelpViewer named another.
THelpViewer& HelpViewer();
// Viewer may be nullptr to return to the default. The caller keeps ownership
// and must reset this before Viewer is destroyed.
void SetHelpViewer(THelpViewer* viewer);

}  // namespace orisonary
