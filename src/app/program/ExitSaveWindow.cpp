#include "app/program/ExitSaveWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <future>
#include <system_error>

#include "platform/MyUnit.h"

namespace orisonary {

namespace {

// How often the window takes the progress (and paints it when it moved),
// and looks whether the awaited work has ended.
constexpr std::chrono::milliseconds kFrame{10};

}  // namespace

// ---- TExitSaveWindow ----

TExitSaveWindow::TExitSaveWindow()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), bar_(new QProgressBar(this)) {
  setObjectName(kObjectName);
  setWindowTitle(ApplicationTitle);
  auto* text = new QLabel("Saving the journal...", this);
  text->setObjectName("LabelSaving");
  bar_->setObjectName("ProgressSaving");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setMinimumWidth(260);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(bar_);
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TExitSaveWindow::SetPercent(int percent) { bar_->setValue(std::clamp(percent, 0, 100)); }

int TExitSaveWindow::Percent() const { return bar_->value(); }

void TExitSaveWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// ---- TExitSaveWait ----

TExitSaveWait::TExitSaveWait(int delayMs) : delay_(delayMs) {}

TExitSaveWait::~TExitSaveWait() = default;

void TExitSaveWait::Wait(const TEnded& ended, const std::function<int()>& percent) {
  if (!started_) started_ = Clock::now();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *started_);
  if (ended(waited < delay_ ? delay_ - waited : std::chrono::milliseconds(0))) return;
  if (!window_) window_ = std::make_unique<TExitSaveWindow>();
  window_->SetPercent(percent());
  if (!window_->isVisible()) {
    window_->show();
    window_->raise();
  }
  // The thread's event loop runs meanwhile, so that the window's mapping,
  // exposure and paint (a few round trips with the window manager and the
  // display) are handled the moment each arrives, not only between waits
  // for the work.
  QEventLoop loop;
  QTimer frame;
  frame.setInterval(kFrame);
  QObject::connect(&frame, &QTimer::timeout, &loop, [&] {
    if (ended(std::chrono::milliseconds(0))) {
      loop.quit();
      return;
    }
    window_->SetPercent(percent());
  });
  frame.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TExitSaveWait::Run(const std::function<void()>& work, const TSaveProgress& progress) {
  std::future<void> done;
  try {
    done = std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    work();
    return;
  }
  // Should the waiting raise, the future's end still waits for the work:
  // the program does not end before the save has.
  Wait([&](std::chrono::milliseconds timeout) { return done.wait_for(timeout) == std::future_status::ready; },
       [&] { return progress.Percent(); });
  done.get();
}

void TExitSaveWait::Hide() { window_.reset(); }

TExitSaveWindow* TExitSaveWait::Window() const { return window_.get(); }

}  // namespace orisonary
