// What a person waits for after an action in a window: until the window has
// done everything the action left for the event loop and shows the result.
//
// Offscreen, Settle runs passes until one finds nothing to do. A pass
// delivers every posted event (layout requests, queued calls such as the
// deferred work of the editors and the spelling, the widgets' own update
// requests), runs the timers that are due, and then asks the top-level
// window to paint what became dirty, as the window system's update request
// does: the window's backing store repaints the dirty region of every
// visible child, nothing more, nothing less. A pass in which no event at
// all was delivered but that request, and nothing was painted, ends the
// wait.
//
// On a real X server (UseScreen), the event loop runs as the
// program's does, and the wait ends once the server's frame buffer has not
// changed for the quiet time: the action was settled at its last change.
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

class TScreenWatch;
class TVirtualScreen;

struct TSettled {
  // Offscreen, the widgets painted on the way; on the X server, the
  // changes of its frame buffer: none means nothing was shown.
  int Painted = 0;
  // When the window had settled: offscreen, the end of the wait; on the X
  // server, the frame buffer's last change (the wait's start if none).
  Clock::time_point At;
};

// Settles Window (a top-level widget) as described above.
TSettled Settle(QWidget& window);

// From now on the windows are on Screen, and Settle waits for Watch's
// frame buffer to stay unchanged for Quiet (nulls: offscreen again).
void UseScreen(TVirtualScreen* screen, TScreenWatch* watch, std::chrono::milliseconds quiet);
// The screen and its watch in use, or null offscreen.
TVirtualScreen* Screen();
TScreenWatch* ScreenWatch();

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
