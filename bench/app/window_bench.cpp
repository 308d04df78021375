// The main window over journals of 10,000 and 100,000 items (argument
// "items"), offscreen, measured as the user meets it: the start from the
// sign-in to the first item shown, Find of a word only the last item holds
// (all prayers, filters off, from the first item), one Next, one key
// release in the request editor, the category filter switched off and on,
// and the time the background save takes on the window's thread.
//
// The journal is made once per size (JournalGenerator.h) and copied into a
// fresh program folder for every benchmark. Times are wall-clock.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QButtonGroup>
#include <QCheckBox>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "JournalGenerator.h"
#include "WindowFixture.h"
#include "app/data/AutoSave.h"
#include "app/data/DataModule.h"
#include "app/forms/FindDlg.h"
#include "app/forms/FormLogin.h"
#include "app/mainwindow/FormMain.h"
#include "app/program/ProgramStart.h"
#include "app/program/WindowLinks.h"
#include "controls/DbNavigator.h"
#include "controls/DbRichEdit.h"
#include "controls/MessageBoxes.h"

using namespace orisonary;
using namespace orisonary::benchwindow;

namespace {

// No box may wait for an answer nobody gives: a box is a failed run.
class TNoBoxes : public TMessageBoxes {
 public:
  TModalResult Show(QWidget*, const QString& text, TMsgDlgType, TMsgDlgButtons) override {
    throw std::runtime_error("message box: " + text.toStdString());
  }
};

// From the sign-in's OK to the first item shown, the program started as it
// starts (the user signs in as soon as the journal is there). load_s: from
// the start to the journal taken up, while the windows work; takeup_s: the
// part of it on the window's thread.
void BM_WindowStart(benchmark::State& state) {
  double load = 0;
  double take_up = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      TWindow w(static_cast<int>(state.range(0)), true);
      load += w.LoadSeconds;
      take_up += w.TakeUpSeconds;
      state.ResumeTiming();
      w.SignIn();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["load_s"] = benchmark::Counter(load, benchmark::Counter::kAvgIterations);
  state.counters["takeup_s"] = benchmark::Counter(take_up, benchmark::Counter::kAvgIterations);
}

void BM_WindowFind(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  w.links.Word = QString::fromLatin1(benchjournal::kLastItemWord);
  TvyrMemTable& t = w.dm->TablePrayers;
  for (auto _ : state) {
    state.PauseTiming();
    t.First();
    w.form->DBRichPrayerItem->setFocus();
    state.ResumeTiming();
    w.form->Find1Click(true);
    state.PauseTiming();
    if (t.FieldByName("REQUST_TXT")->AsString() != "item " + std::to_string(state.range(0)))
      state.SkipWithError("Find stopped on another item");
    // The next press starts with the filters on again.
    w.form->MenuPrayerCategoryClick();
    state.ResumeTiming();
  }
}

void BM_WindowNext(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  w.form->MenuPrayerCategoryClick();  // every active item listed
  TvyrMemTable& t = w.dm->TablePrayers;
  t.First();
  constexpr int kSteps = 1000;
  // The time of one Next: a thousand, divided.
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kSteps; ++i) w.form->KNGDBNavigator1->BtnClick(nbNext);
    QApplication::processEvents();
    state.SetIterationTime(Seconds(start) / kSteps);
    if (t.Eof()) t.First();
  }
}

// A person's key comes up tens of milliseconds after it went down, and the
// window shows the typed letter in between: the press and what it painted
// are outside the measure (their time is the counter press_ms); the release
// is measured with what it changed shown (the list's row). The letters go
// in at the start of the request, so that each changes what the list shows.
void BM_WindowKeyRelease(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  TDBRichEdit* editor = w.form->DBRichPrayerItem;
  editor->setFocus();
  editor->moveCursor(QTextCursor::Start);
  QApplication::processEvents();
  double pressed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto press_start = Clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(editor, &press);
    QApplication::processEvents();
    pressed += Seconds(press_start);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    state.ResumeTiming();
    QApplication::sendEvent(editor, &release);
    QApplication::processEvents();
  }
  state.counters["press_ms"] = benchmark::Counter(pressed * 1000, benchmark::Counter::kAvgIterations);
  if (w.dm->TablePrayers.State() != dsEdit) state.SkipWithError("typing did not edit the item");
  else if (w.dm->TablePrayers.FieldByName("REQUST_TXT")->AsString().rfind(std::string(16, 'a'), 0) != 0)
    state.SkipWithError("the list does not show the typed letters");
}

void BM_WindowFilterToggle(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  for (auto _ : state) {
    w.form->MenuPrayerCategoryClick();
    w.form->MenuPrayerCategoryClick();
    QApplication::processEvents();
  }
}

void BM_WindowSaveSnapshot(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  // The copy is saved in its own folder here: the made journal is not touched.
  TAutoSave saver(*w.dm, 60000);
  TvyrMemTable& t = w.dm->TablePrayers;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.Edit();
    t.FieldByName("REQUST_TXT")->SetAsString("changed " + std::to_string(++n));
    t.Post();
    state.ResumeTiming();
    saver.SaveNow();
    state.PauseTiming();
    saver.Wait();
    state.ResumeTiming();
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("items")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_WindowStart)->Apply(Sizes)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WindowFind)->Apply(Sizes)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WindowNext)->Apply(Sizes)->Iterations(3)->UseManualTime();
BENCHMARK(BM_WindowKeyRelease)->Apply(Sizes)->Iterations(200)->UseRealTime();
BENCHMARK(BM_WindowFilterToggle)->Apply(Sizes)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WindowSaveSnapshot)->Apply(Sizes)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TNoBoxes boxes;
  SetMessageBoxes(&boxes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
