// What a person sees while the program's end waits for the journal's save.
//
// TExitSaveWindow: a small window, "Saving the journal...", with a progress
// bar. It has no close button, and a close from the window manager is
// refused: the program ends once the save has ended, not before.
//
// TExitSaveWait: the end's waiting, on the windows' thread, for a save
// running on another thread. Once the end has waited DelayMs in all (a
// save that ends sooner shows nothing), the window shows, and then takes
// the save's progress and is painted as it moves until the save ends. The
// delay leaves time for the window to be mapped and painted within half a
// second of the user's last answer. Meanwhile the thread's event loop runs
// for what is queued for it (the window's own mapping and painting, the
// probe of the end-to-end tests) but no key or mouse input.
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "store/vyrTableSnapshot.h"

class QProgressBar;

namespace orisonary {

class TExitSaveWindow : public QWidget {
 public:
  static constexpr const char* kObjectName = "ExitSaveWindow";

  TExitSaveWindow();
  void SetPercent(int percent);
  int Percent() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QProgressBar* bar_;
};

class TExitSaveWait {
 public:
  using Clock = std::chrono::steady_clock;
  // Ended(Timeout): whether the awaited work has ended, waiting up to
  // Timeout for it.
  using TEnded = std::function<bool(std::chrono::milliseconds timeout)>;

  explicit TExitSaveWait(int delayMs = 200);
  ~TExitSaveWait();
  TExitSaveWait(const TExitSaveWait&) = delete;
  TExitSaveWait& operator=(const TExitSaveWait&) = delete;

  // Waits until Ended says the work has ended, with Percent's progress in
  // the window once it shows. The delay counts from the first wait.
  void Wait(const TEnded& ended, const std::function<int()>& percent);
  // Runs Work on a thread of its own and waits for it as Wait does; raises
  // what Work raised. Without a thread to be had, Work runs on this one.
  void Run(const std::function<void()>& work, const TSaveProgress& progress);
  // The window goes (before a question is asked); a later wait past the
  // delay shows it again at once.
  void Hide();
  // The window while it is shown, else null.
  TExitSaveWindow* Window() const;

 private:
  std::chrono::milliseconds delay_;
  std::optional<Clock::time_point> started_;
  std::unique_ptr<TExitSaveWindow> window_;
};

}  // namespace orisonary
