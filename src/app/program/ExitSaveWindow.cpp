#include "app/program/ExitSaveWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <future>
#include <system_error>

#include "platform/MyUnit.h"

namespace orisonary {

namespace {

// How often the window takes the progress and paints it.
constexpr std::chrono::milliseconds kFrame{30};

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
  for (;;) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *started_);
    if (waited < delay_) {
      if (ended(delay_ - waited)) return;
      continue;
    }
    if (!window_) window_ = std::make_unique<TExitSaveWindow>();
    window_->SetPercent(percent());
    if (!window_->isVisible()) {
      window_->show();
      window_->raise();
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (ended(kFrame)) return;
  }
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
