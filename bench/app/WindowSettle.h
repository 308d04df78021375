// What a person waits for after an action in a window: until the window has
// done everything the action left for the event loop and shows the result.
//
// Settle runs passes until one finds nothing to do. A pass delivers every
// posted event (layout requests, queued calls such as the deferred work of
// the editors and the spelling, the widgets' own update requests), runs the
// timers that are due, and then asks the top-level window to paint what
// became dirty, as the window system's update request does: the window's
// backing store repaints the dirty region of every visible child, nothing
// more, nothing less. A pass in which no event at all was delivered but
// that request, and nothing was painted, ends the wait.
//
// TPauseProbe measures how long the window's thread kept its event loop
// from running: a 1 ms timer notes when the loop gets to it; the longest
// gap between two notes is the longest pause a person could see (a key
// typed in that gap shows only after it).
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QWidget;

namespace orisonary::benchwindow {

using Clock = std::chrono::steady_clock;

// Settles Window (a top-level widget) as described above. Returns the
// number of widgets painted on the way, so that a benchmark can tell that
// something was painted at all.
int Settle(QWidget& window);

class TPauseProbe : public QObject {
 public:
  // Starts counting now: the first gap runs from this moment.
  TPauseProbe();
  // The longest gap so far, in seconds, up to now.
  double LongestPause() const;

 private:
  void Tick();

  QTimer timer_;
  Clock::time_point last_;
  Clock::duration longest_{};
};

}  // namespace orisonary::benchwindow
