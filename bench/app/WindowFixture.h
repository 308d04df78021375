// The main window as the app benchmarks drive it: the data module over a
// made journal (JournalGenerator.h) in a fresh program folder, the main
// window shown with the windows the program keeps for the whole run, the
// sign-in as its Start leads to it, and the links its Find goes through.
// Shared by the benchmark files of app_bench.
#pragma once

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "JournalGenerator.h"
#include "WindowSettle.h"
#include "app/data/DataModule.h"
#include "app/forms/FindDlg.h"
#include "app/forms/FormLogin.h"
#include "app/mainwindow/FormMain.h"
#include "app/program/ProgramStart.h"
#include "app/program/WindowLinks.h"
#include "platform/MyUnit.h"

namespace orisonary::benchwindow {

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The program's links between its windows (the sign-in form, the request
// dialog and the report set-up window live for the whole run, as in the
// program), except Find: the search dialog, kept as the program keeps it,
// is set to the word, all prayers with the filters off, and runs without
// being shown.
class TBenchLinks : public TWindowLinks {
 public:
  using TWindowLinks::TWindowLinks;
  QString Word;

  TFindResult RunFind(const TFindRequest& request) override {
    if (!find_) {
      hooks_ = std::make_unique<TMainFindHooks>(*FormMain());
      find_ = std::make_unique<TFindDlg>(FormMain()->DataModule(), *hooks_, FormMain());
    }
    find_->Editfindtext()->setText(Word);
    find_->RadioGroup1()->button(TFindDlg::kAllPrayersFiltersOff)->setChecked(true);
    find_->CheckBoxFromTop()->setChecked(false);
    find_->FindRecNo = request.FindRecNo;
    find_->FindField = request.FindField;
    find_->FindStartPos = request.FindStartPos;
    find_->FindFound = false;
    find_->FindBtnClick();
    TFindResult result;
    result.FindFound = find_->FindFound;
    result.FoundField = find_->FoundField;
    result.FoundPos = find_->FoundPos;
    result.FoundLength = find_->FoundLength;
    return result;
  }

  // Before the main window goes: the dialog is its child.
  void Release() {
    find_.reset();
    hooks_.reset();
    ReleaseWindows();
  }

 private:
  std::unique_ptr<TMainFindHooks> hooks_;
  std::unique_ptr<TFindDlg> find_;
};

// The data module loaded and the main window shown with the windows that
// live for the whole run, nobody signed in yet. AsTheProgramStarts: the
// program's start as the program block runs it (the data module and the
// main window made, the journal read on a worker while the windows show and
// the sign-in form says that it loads, and taken up on this thread once
// read); the constructor returns once it is taken up, the moment the
// sign-in form lets Start be pressed. Otherwise the journal loads at once.
struct TWindow {
  explicit TWindow(int items, bool asTheProgramStarts = false) {
    benchjournal::FreshProgramFolder(items);
    // On the X server the pointer rests on a button between presses: its
    // balloon hint would come up after a while, a change no action made.
    if (Screen()) WriteIniBool("Hints", "Hints", false);
    Started = Clock::now();
    const auto start = Started;
    dm = std::make_unique<TDataModule1>();
    links = std::make_unique<TBenchLinks>(*dm);
    form = std::make_unique<TFormMain>(*dm, links.get());
    // The program's first opening on a 1280x1024 screen: nine tenths of it.
    form->resize(1152, 921);
    dm->JournalWindow = form.get();
    if (!asTheProgramStarts) {
      dm->DataModule1Create();
      LoadSeconds = Seconds(start);
      links->CreateWindows(*form);
      form->show();
      QApplication::processEvents();
      return;
    }
    bool taken_up = false;
    const auto takeUp = [&] {
      const auto take_up_start = Clock::now();
      if (!FinishJournalLoad(*dm, links->Formlogin())) throw std::runtime_error("the journal did not load");
      links->Formlogin()->SetJournalLoading(false);
      TakeUpSeconds = Seconds(take_up_start);
      LoadSeconds = Seconds(start);
      taken_up = true;
    };
    CreateDataModule(*dm, [this, &takeUp] { QMetaObject::invokeMethod(form.get(), takeUp, Qt::QueuedConnection); });
    links->CreateWindows(*form);
    links->Formlogin()->SetJournalLoading(true);
    ApplyStartupAppearance(*form);
    form->show();
    while (!taken_up) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ~TWindow() {
    // Nothing of a run reaches the made journal; the copy goes unsaved.
    dm->AbandonJournalLoad();
    dm->ForgetLoadedTables();
    links->Release();
    form.reset();
    links.reset();
    dm.reset();
  }

  // What the sign-in's Start leads to: the user is set, the list follows,
  // and the main window, active again, re-reads its settings once it may.
  // ForActions: the actions to be measured come next (see below); the
  // start's own measure ends with the sign-in.
  void SignIn(bool forActions = true) {
    links->Formlogin()->StartProgram(benchjournal::kUser);
    form->activateWindow();
    while (!form->JournalActive()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    if (!dm->TablePrayers.HasRecords()) throw std::runtime_error("no item listed after the sign-in");
    // On the X server every change of the screen counts: the status bar
    // takes the key states and the editor's font at the key-state timer's
    // first run after the activation, a change no action made, which would
    // land in the measure of whatever action comes then.
    if (forActions && Screen() && form->TimerKeyStatus->isActive()) {
      QEventLoop loop;
      QObject::connect(form->TimerKeyStatus, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
      loop.exec();
    }
  }

  std::unique_ptr<TDataModule1> dm;
  std::unique_ptr<TBenchLinks> links;
  std::unique_ptr<TFormMain> form;
  // When the program's start began: the data module not yet made, the
  // journal's copy in place.
  Clock::time_point Started;
  // From then to the journal taken up; TakeUpSeconds, the taking up on
  // this thread.
  double LoadSeconds = 0;
  double TakeUpSeconds = 0;
};


}  // namespace orisonary::benchwindow
