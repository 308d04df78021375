// The program's end with an edit pending, over journals of 10,000 and
// 100,000 items (argument "items"), measured as a person waits for it: from
// the "No" to the backup offer until the process would end. The exit runs
// as the program makes it: File > Exit (the pending edit posted, "Close
// application?" answered Yes, the backup offered and declined), the exit
// save of the changed tables, the data module's end and the windows'. The
// window that says the journal is being saved is painted inside the
// measure: window_ms is the time from the "No" to its first paint (-1 when
// an exit ended before the window was due), paints the number of times it
// was painted. cpu_s: the
// processor time of all threads from the "No" to the end, which tells how
// far a busier or a quieter machine would move the time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>

#include "VirtualScreen.h"
#include "WindowFixture.h"
#include "app/data/AutoSave.h"
#include "app/program/ExitSaveWindow.h"
#include "controls/DbRichEdit.h"
#include "controls/MessageBoxes.h"
#include "platform/DateTime.h"
#include "platform/MyUnit.h"

using namespace orisonary;
using namespace orisonary::benchwindow;

namespace {

// The answers of a person who ends the program: Yes to the close question,
// No to the backup offer (the moment the wait begins). Any other box is a
// failed run.
class TExitAnswers : public TMessageBoxes {
 public:
  Clock::time_point Declined;
  std::clock_t DeclinedCpu = 0;
  bool Asked = false;

  TModalResult Show(QWidget*, const QString& text, TMsgDlgType, TMsgDlgButtons) override {
    if (text == "Close application?") return mrYes;
    if (text == "Do you want to backup your Orisonary files?") {
      Asked = true;
      Declined = Clock::now();
      DeclinedCpu = std::clock();
      return mrNo;
    }
    throw std::runtime_error("message box: " + text.toStdString());
  }
};

// Notes when the saving window paints. On the X server its first paint is
// the moment its pixels reach the screen: its area then shows mostly its
// background colour (the root window behind it is black, the main window
// gone).
class TPaintWatch : public QObject {
 public:
  int Paints = 0;
  Clock::time_point First;

  std::optional<Clock::time_point> FirstOnScreen() const {
    if (!ScreenWatch()) return Paints ? std::optional(First) : std::nullopt;
    return ScreenWatch()->FirstShown();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == TExitSaveWindow::kObjectName) {
      if (Paints++ == 0) {
        First = Clock::now();
        auto* window = static_cast<QWidget*>(watched);
        if (ScreenWatch())
          ScreenWatch()->WatchForColour(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()),
                                        window->palette().color(QPalette::Window));
      }
    }
    return false;
  }
};

void BM_PaintedExit(benchmark::State& state) {
  double window_ms = 0;
  double paints = 0;
  double cpu = 0;
  bool all_painted = true;
  for (auto _ : state) {
    auto w = std::make_unique<TWindow>(static_cast<int>(state.range(0)));
    // The last backup is old enough for the offer.
    WriteIniDateTime("Backup", "Date", Date() - 15);
    w->SignIn();
    auto saver = std::make_unique<TAutoSave>(*w->dm);
    // A letter typed at the request's start: the item is being edited.
    TDBRichEdit* editor = w->form->DBRichPrayerItem;
    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b");
    QApplication::sendEvent(editor, &release);
    QApplication::processEvents();
    if (w->dm->TablePrayers.State() != dsEdit) {
      state.SkipWithError("typing did not edit the item");
      break;
    }

    TExitAnswers answers;
    TMessageBoxes& before = MessageBoxes();
    SetMessageBoxes(&answers);
    TPaintWatch watch;
    qApp->installEventFilter(&watch);
    // As the program ends: the menu closes the window, the message loop
    // returns, the tables are saved, the data module and the windows go.
    w->form->ExitProgramMenu1Click();
    const bool closed = !w->form->isVisible();
    TExitSaveWait wait;
    SaveTablesAtExit(*w->dm, saver.get(), true, &wait);
    DestroyDataModule(*w->dm, true);
    w->links->Release();
    w->form.reset();
    saver.reset();
    w.reset();
    const auto end = Clock::now();
    const std::clock_t endCpu = std::clock();
    qApp->removeEventFilter(&watch);
    SetMessageBoxes(&before);

    if (!closed || !answers.Asked) {
      state.SkipWithError("the exit did not close the window and offer the backup");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - answers.Declined).count());
    const std::optional<Clock::time_point> shown = watch.FirstOnScreen();
    if (!shown) all_painted = false;
    window_ms += shown ? std::chrono::duration<double, std::milli>(*shown - answers.Declined).count() : 0;
    paints += watch.Paints;
    cpu += static_cast<double>(endCpu - answers.DeclinedCpu) / CLOCKS_PER_SEC;
  }
  state.counters["window_ms"] =
      benchmark::Counter(all_painted ? window_ms : -static_cast<double>(state.iterations()),
                         benchmark::Counter::kAvgIterations);
  state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PaintedExit)
    ->ArgName("items")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace
