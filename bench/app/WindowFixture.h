// The main window as the app benchmarks drive it: the data module over a
// made journal (JournalGenerator.h) in a fresh program folder, the main
// window shown, the sign-in as its OK leads to it, and the links its Find
// goes through. Shared by the benchmark files of app_bench.
#pragma once

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "JournalGenerator.h"
#include "app/data/DataModule.h"
#include "app/forms/FindDlg.h"
#include "app/forms/FormLogin.h"
#include "app/mainwindow/FormMain.h"
#include "app/program/ProgramStart.h"
#include "app/program/WindowLinks.h"

namespace orisonary::benchwindow {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The links the window's Find goes through: the search dialog, kept as the
// program keeps it, set to the word, all prayers with the filters off.
class TBenchLinks : public TMainWindowLinks {
 public:
  TFormMain* Main = nullptr;
  QString Word;

  TFindResult RunFind(const TFindRequest& request) override {
    if (!find_) {
      hooks_ = std::make_unique<TMainFindHooks>(*Main);
      find_ = std::make_unique<TFindDlg>(Main->DataModule(), *hooks_, Main);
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
  }

 private:
  std::unique_ptr<TMainFindHooks> hooks_;
  std::unique_ptr<TFindDlg> find_;
};

// The sign-in form's calls: its OK makes the main window follow the user.
class TBenchLoginHooks : public TLoginHooks {
 public:
  TFormMain* Main = nullptr;
  void RefreshFilter() override { Main->RefreshFilter(); }
  void DeleteTodoItemsOfUser(const std::string&) override {}
  void ExitProgram() override {}
};

// The data module loaded and the main window shown, nobody signed in yet.
// AsTheProgramStarts: the journal is read on a worker while the windows
// show and the sign-in form says that it loads, and is taken up on this
// thread once read, as the program does; otherwise it loads at once.
struct TWindow {
  explicit TWindow(int items, bool asTheProgramStarts = false) {
    benchjournal::FreshProgramFolder(items);
    dm = std::make_unique<TDataModule1>();
    form = std::make_unique<TFormMain>(*dm, &links);
    links.Main = login_hooks.Main = form.get();
    dm->JournalWindow = form.get();
    const auto start = Clock::now();
    if (!asTheProgramStarts) {
      dm->DataModule1Create();
      LoadSeconds = Seconds(start);
      form->show();
      QApplication::processEvents();
      return;
    }
    bool taken_up = false;
    const auto takeUp = [&] {
      const auto take_up_start = Clock::now();
      if (!FinishJournalLoad(*dm, login.get())) throw std::runtime_error("the journal did not load");
      login->SetJournalLoading(false);
      TakeUpSeconds = Seconds(take_up_start);
      LoadSeconds = Seconds(start);
      taken_up = true;
    };
    CreateDataModule(*dm, [this, &takeUp] { QMetaObject::invokeMethod(form.get(), takeUp, Qt::QueuedConnection); });
    login = std::make_unique<TFormlogin>(*dm, &login_hooks);
    login->SetJournalLoading(true);
    ApplyStartupAppearance(*form);
    form->show();
    while (!taken_up) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ~TWindow() {
    // Nothing of a run reaches the made journal; the copy goes unsaved.
    dm->AbandonJournalLoad();
    dm->ForgetLoadedTables();
    links.Release();
    login.reset();
    form.reset();
    dm.reset();
  }

  // What the sign-in's OK leads to: the user is set, the list follows, and
  // the main window, active again, re-reads its settings.
  void SignIn() {
    if (login) {
      // The form closes and the main window, active again, runs its
      // activation once it may.
      login->StartProgram(benchjournal::kUser);
      form->activateWindow();
      while (!form->JournalActive()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
      dm->CurrentUser = benchjournal::kUser;
      form->RefreshFilter();
      form->FormActivate();
    }
    QApplication::processEvents();
    if (!dm->TablePrayers.HasRecords()) throw std::runtime_error("no item listed after the sign-in");
  }

  TBenchLinks links;
  TBenchLoginHooks login_hooks;
  std::unique_ptr<TDataModule1> dm;
  std::unique_ptr<TFormMain> form;
  std::unique_ptr<TFormlogin> login;
  double LoadSeconds = 0;
  double TakeUpSeconds = 0;
};

}  // namespace orisonary::benchwindow
