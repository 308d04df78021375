// The main window over journals of 10,000 and 100,000 items (argument
// "items"), measured as the user meets it.
//
// BM_Painted*: each action timed until the window has settled
// (WindowSettle.h): everything the action left for the event loop done and
// what changed painted. The start, from the program's beginning; one Next; a
// click on a row of the list; Next and Last Category; the category filter
// switched off and on; Find of a word only the last item holds (all
// prayers, filters off, from the first item); and the longest pause of the
// window's thread from a post until the background save has ended.
//
// BM_WindowKeyRelease: one key release in the request editor, with the
// list's row it changed painted again; BM_WindowSaveSnapshot: the time the
// background save takes on the window's thread.
//
// Offscreen (Qt's offscreen platform) by default; with
// ORISONARY_BENCH_SCREEN=xvfb the same benchmarks run in real windows, on
// an X server and window manager of their own (VirtualScreen.h): Next, the
// list, Next and Last Category are clicked with the pointer and the filter
// switched with its key there, and each action is timed from the press
// until the server's frame buffer has stopped changing.
//
// The window has the size the program gives it on a 1280x1024 screen. The
// journal is made once per size (JournalGenerator.h) and copied into a
// fresh program folder for every benchmark. Times are wall-clock.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QPushButton>
#include <QToolButton>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "JournalGenerator.h"
#include "VirtualScreen.h"
#include "WindowFixture.h"
#include "WindowSettle.h"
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

// X keysyms of the modifier keys.
constexpr uint32_t kControlL = 0xffe3;
constexpr uint32_t kAltL = 0xffe9;

// No box may wait for an answer nobody gives: a box is a failed run.
class TNoBoxes : public TMessageBoxes {
 public:
  TModalResult Show(QWidget*, const QString& text, TMsgDlgType, TMsgDlgButtons) override {
    throw std::runtime_error("message box: " + text.toStdString());
  }
};

// Milliseconds from the start of Action to the window settled after it;
// an action after which nothing was painted is a failed run.
template <class F>
double SettledMs(benchmark::State& state, QWidget& window, F&& action) {
  const auto start = Clock::now();
  action();
  const TSettled settled = Settle(window);
  if (settled.Painted == 0) state.SkipWithError("nothing was painted");
  return std::chrono::duration<double, std::milli>(settled.At - start).count();
}

// An action a person takes with the pointer: on the X server the pointer
// is moved onto Target at At (its centre when null) and the window settled
// (a widget under the pointer may change its look), and the measure runs
// from the press of the button; offscreen Offscreen is the action.
template <class F>
double ClickedMs(benchmark::State& state, QWidget& window, QWidget& target, F&& offscreen, QPoint at = {}) {
  TVirtualScreen* screen = Screen();
  if (!screen) return SettledMs(state, window, offscreen);
  screen->MovePointer(target.mapToGlobal(at.isNull() ? target.rect().center() : at));
  Settle(window);
  return SettledMs(state, window, [screen] { screen->Click(); });
}

// A key of the keyboard (Keysyms as for TVirtualScreen::Keys) on the X
// server; offscreen Offscreen is the action.
template <class F>
double KeyedMs(benchmark::State& state, QWidget& window, std::initializer_list<uint32_t> keysyms, F&& offscreen) {
  TVirtualScreen* screen = Screen();
  if (!screen) return SettledMs(state, window, offscreen);
  return SettledMs(state, window, [&] { screen->Keys(keysyms); });
}

// The navigator's button for Button.
QWidget& NavigatorButton(TDBNavigator& navigator, TNavigateBtn button) {
  return *navigator.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly).at(button);
}

// What a person waits for at the program's start: from its beginning (the
// data module and the main window made, the journal's load begun on a
// worker, the windows shown, as the program block does) to the main window
// settled with the first item shown, the user signing in the moment the
// sign-in form lets Start be pressed (the form holds Start while the
// journal loads, so at once once it is taken up). load_s: from the start
// to the journal taken up; takeup_s: the part of it on the window's thread;
// first_s: the run's first start, the one a started program makes: the
// memory it fills is new to the process (the later starts get back what
// the earlier ones freed, which spares them the system's first touch of
// each page).
void BM_PaintedStart(benchmark::State& state) {
  double load = 0;
  double take_up = 0;
  std::optional<double> first;
  for (auto _ : state) {
    TWindow w(static_cast<int>(state.range(0)), true);
    load += w.LoadSeconds;
    take_up += w.TakeUpSeconds;
    w.SignIn(false);
    const double seconds = std::chrono::duration<double>(Settle(*w.form).At - w.Started).count();
    if (!first) first = seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["load_s"] = benchmark::Counter(load, benchmark::Counter::kAvgIterations);
  state.counters["takeup_s"] = benchmark::Counter(take_up, benchmark::Counter::kAvgIterations);
  state.counters["first_s"] = first.value_or(0);
}

// One press of Next, every active item listed.
void BM_PaintedNext(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  w.form->MenuPrayerCategoryClick();
  TvyrMemTable& t = w.dm->TablePrayers;
  t.First();
  Settle(*w.form);
  for (auto _ : state) {
    state.SetIterationTime(ClickedMs(state, *w.form, NavigatorButton(*w.form->KNGDBNavigator1, nbNext),
                                     [&] { w.form->KNGDBNavigator1->BtnClick(nbNext); }) /
                           1000);
    if (t.Eof()) t.First();
  }
}

// Presses the left button on the list's row Row and lets it go, as a click.
void ClickRow(TDBGrid& grid, int row) {
  const QPoint at = grid.visualRect(grid.model()->index(row, 0)).center();
  QWidget* viewport = grid.viewport();
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
}

// A click on a row of the list a few rows from the current one (the
// category shown at the start), back and forth.
void BM_PaintedListClick(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  Settle(*w.form);
  TDBGrid& grid = *w.form->ExRxDBGrid1;
  int row = 1;
  for (auto _ : state) {
    row = row == 1 ? 4 : 1;
    const int before = grid.Model().CurrentRow();
    state.SetIterationTime(ClickedMs(state, *w.form, *grid.viewport(), [&] { ClickRow(grid, row); },
                                     grid.visualRect(grid.model()->index(row, 0)).center()) /
                           1000);
    if (grid.Model().CurrentRow() != row || before == row) state.SkipWithError("the click did not move the list");
  }
}

// Next Category and Last Category, one after the other; the time is one
// press's (next_ms and last_ms each).
void BM_PaintedNextCategory(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  Settle(*w.form);
  double next = 0, last = 0;
  for (auto _ : state) {
    const double n = ClickedMs(state, *w.form, *w.form->NextCatButton, [&] { w.form->NextCatButtonClick(); });
    if (w.dm->CurrentCategory != 2) state.SkipWithError("Next Category did not show category 2");
    const double l = ClickedMs(state, *w.form, *w.form->LastCatButton, [&] { w.form->LastCatButtonClick(); });
    if (w.dm->CurrentCategory != 1) state.SkipWithError("Last Category did not show category 1");
    next += n;
    last += l;
    state.SetIterationTime((n + l) / 2000);
  }
  state.counters["next_ms"] = benchmark::Counter(next, benchmark::Counter::kAvgIterations);
  state.counters["last_ms"] = benchmark::Counter(last, benchmark::Counter::kAvgIterations);
}

// The category filter off and on again; the time is one switch's (off_ms
// and on_ms each).
void BM_PaintedFilterToggle(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  Settle(*w.form);
  double off = 0, on = 0;
  for (auto _ : state) {
    // Ctrl+Alt+C, the menu item's key.
    const auto toggle = [&] {
      return KeyedMs(state, *w.form, {kControlL, kAltL, 'c'}, [&] { w.form->MenuPrayerCategoryClick(); });
    };
    const double o = toggle();
    if (w.dm->CategoryFilter != "False") state.SkipWithError("the filter did not go off");
    const double n = toggle();
    if (w.dm->CategoryFilter != "True") state.SkipWithError("the filter did not come on");
    off += o;
    on += n;
    state.SetIterationTime((o + n) / 2000);
  }
  state.counters["off_ms"] = benchmark::Counter(off, benchmark::Counter::kAvgIterations);
  state.counters["on_ms"] = benchmark::Counter(on, benchmark::Counter::kAvgIterations);
}

void BM_PaintedFind(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  w.links->Word = QString::fromLatin1(benchjournal::kLastItemWord);
  TvyrMemTable& t = w.dm->TablePrayers;
  for (auto _ : state) {
    t.First();
    w.form->DBRichPrayerItem->setFocus();
    Settle(*w.form);
    state.SetIterationTime(SettledMs(state, *w.form, [&] { w.form->Find1Click(true); }) / 1000);
    if (t.FieldByName("REQUST_TXT")->AsString() != "item " + std::to_string(state.range(0)))
      state.SkipWithError("Find stopped on another item");
    // The next press starts with the filters on again.
    w.form->MenuPrayerCategoryClick();
  }
}

// A letter typed into the request and posted with the navigator's Post, as
// the running program saves it (TAutoSave, its delay as in the program):
// the longest time the window's thread kept its event loop from running,
// from the post until the save has ended and the window settled.
void BM_PaintedPostPause(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.SignIn();
  TAutoSave saver(*w.dm);
  TDBRichEdit* editor = w.form->DBRichPrayerItem;
  editor->setFocus();
  Settle(*w.form);
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(editor, &release);
    Settle(*w.form);
    bool started = false;
    benchwindow::TPauseProbe probe;
    w.form->KNGDBNavigator1->BtnClick(nbPost);
    while (!started || saver.Busy()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      started = started || saver.Busy();
    }
    // What the save's end left for the loop, painted.
    const auto end = Clock::now() + std::chrono::milliseconds(50);
    while (Clock::now() < end) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.SetIterationTime(probe.LongestPause());
  }
  if (w.dm->HasUnsavedChanges()) state.SkipWithError("the post was not saved");
}

// ---- the key release and the save's copy on the window's thread ----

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

BENCHMARK(BM_PaintedStart)->Apply(Sizes)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PaintedNext)->Apply(Sizes)->Iterations(50)->UseManualTime();
BENCHMARK(BM_PaintedListClick)->Apply(Sizes)->Iterations(20)->UseManualTime();
BENCHMARK(BM_PaintedNextCategory)->Apply(Sizes)->Iterations(5)->UseManualTime();
BENCHMARK(BM_PaintedFilterToggle)->Apply(Sizes)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PaintedFind)->Apply(Sizes)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PaintedPostPause)->Apply(Sizes)->Iterations(5)->UseManualTime();
BENCHMARK(BM_WindowKeyRelease)->Apply(Sizes)->Iterations(200)->UseRealTime();
BENCHMARK(BM_WindowSaveSnapshot)->Apply(Sizes)->Iterations(10)->UseRealTime();

}  // namespace

// ORISONARY_BENCH_SCREEN=xvfb: the windows on an X server of the
// benchmark's own with a window manager, each action timed until the
// frame buffer has been still for ORISONARY_BENCH_QUIET_MS (300 by
// default); otherwise offscreen.
int main(int argc, char** argv) {
  std::unique_ptr<TVirtualScreen> screen;
  if (qEnvironmentVariable("ORISONARY_BENCH_SCREEN") == "xvfb") {
    screen = std::make_unique<TVirtualScreen>(1280, 1024);
    qputenv("DISPLAY", screen->Display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No session manager, accessibility bus or desktop theme of the
    // machine's own.
    qunsetenv("SESSION_MANAGER");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qputenv("QT_ACCESSIBILITY", "0");
    qputenv("NO_AT_BRIDGE", "1");
  } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  // A caret that blinks would change the screen with no action.
  QApplication::setCursorFlashTime(0);
  std::unique_ptr<TScreenWatch> watch;
  if (screen) {
    // The pointer rests in a corner no window covers, so that no widget
    // changes its look for being under it.
    QCursor::setPos(screen->Width() - 1, screen->Height() - 1);
    watch = std::make_unique<TScreenWatch>(*screen);
    const int quiet = qEnvironmentVariableIntValue("ORISONARY_BENCH_QUIET_MS");
    UseScreen(screen.get(), watch.get(), std::chrono::milliseconds(quiet > 0 ? quiet : 300));
  }
  // The sign-in form reads the user list from the per-user store: this
  // machine's own is left alone.
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("orisonary_app_bench_config_" + std::to_string(::getpid()));
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  TNoBoxes boxes;
  SetMessageBoxes(&boxes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(config);
  benchjournal::RemoveProgramFolder();
  UseScreen(nullptr, nullptr, {});
  return 0;
}
