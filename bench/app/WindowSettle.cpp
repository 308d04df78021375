#include "WindowSettle.h"

#include "VirtualScreen.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

#include <algorithm>

#include <stdexcept>

namespace orisonary::benchwindow {

namespace {

// Counts what the application delivers while it is installed.
class TEventCounter : public QObject {
 public:
  TEventCounter() { qApp->installEventFilter(this); }
  ~TEventCounter() override { qApp->removeEventFilter(this); }
  int Events = 0;
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    ++Events;
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// A window that keeps finding work (an animation) is a fault of the
// benchmark's set-up, not a long wait.
constexpr int kMaxPasses = 10000;

TVirtualScreen* g_screen = nullptr;
TScreenWatch* g_watch = nullptr;
std::chrono::milliseconds g_quiet{300};

// Runs the event loop until the frame buffer has been still for the quiet
// time since Start or its last change, whichever is later.
TSettled SettleOnScreen(TScreenWatch& watch, Clock::time_point start) {
  const long before = watch.Changes();
  QEventLoop loop;
  // The time comes from the watch; the look only ends the wait, and a
  // look takes the window's thread from the work it waits for.
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (Clock::now() - std::max(start, watch.LastChange()) >= g_quiet) loop.quit();
  });
  look.start();
  loop.exec();
  const long changes = watch.Changes() - before;
  return {static_cast<int>(changes), changes > 0 ? watch.LastChange() : start};
}

}  // namespace

void UseScreen(TVirtualScreen* screen, TScreenWatch* watch, std::chrono::milliseconds quiet) {
  g_screen = screen;
  g_watch = watch;
  g_quiet = quiet;
}

TVirtualScreen* Screen() { return g_screen; }
TScreenWatch* ScreenWatch() { return g_watch; }

TSettled Settle(QWidget& window) {
  if (g_watch) return SettleOnScreen(*g_watch, Clock::now());
  TEventCounter counter;
  int painted = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    counter.Events = counter.Paints = 0;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &update);
    painted += counter.Paints;
    // The update request itself is the one event of an idle pass.
    if (counter.Events <= 1) return {painted, Clock::now()};
  }
  throw std::runtime_error("the window never settled");
}

TPauseProbe::TPauseProbe() : last_(Clock::now()) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(1);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start();
}

void TPauseProbe::Tick() {
  const Clock::time_point now = Clock::now();
  if (now - last_ > longest_) longest_ = now - last_;
  last_ = now;
}

double TPauseProbe::LongestPause() const {
  const Clock::duration open = Clock::now() - last_;
  return std::chrono::duration<double>(open > longest_ ? open : longest_).count();
}

}  // namespace orisonary::benchwindow
