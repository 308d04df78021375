// The journal read on a worker thread at start: the event loop and the
// sign-in form work meanwhile, nothing acts on the journal or saves it
// before it was taken up, a damaged file is reported as at any start and
// kept, and a program that ends during the load writes no journal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/data/DataModule.h"
#include "app/forms/FormLogin.h"
#include "app/program/ProgramStart.h"
#include "controls/MessageBoxes.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"
#include "users_test_support.h"

namespace orisonary {
namespace {

using apptest::AppendItem;
using apptest::ReadFileBytes;
using apptest::WriteFileBytes;
using testsupport::TScriptedBoxes;

class TRecordedHooks : public TLoginHooks {
 public:
  void RefreshFilter() override { ++Refreshes; }
  void DeleteTodoItemsOfUser(const std::string&) override { ++TodoRemovals; }
  void ExitProgram() override {}
  int Refreshes = 0;
  int TodoRemovals = 0;
};

// Holds the worker once it has read the file, so that the test sees the
// load outstanding for as long as it needs.
class TGate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class JournalLoadTest : public apptest::UserStoreTest {
 protected:
  JournalLoadTest() {
    qttest::EnsureQtApplication();
    SetMessageBoxes(&boxes_);
  }
  ~JournalLoadTest() override {
    // The module joins its worker as it goes.
    gate_.Open();
    SetMessageBoxes(nullptr);
  }

  // A journal of Count items of ann's, as a started program saves it.
  void WriteJournal(int count) {
    TDataModule1 module;
    module.DataModule1Create();
    for (int i = 0; i < count; ++i)
      AppendItem(module.TablePrayers, {("item " + std::to_string(i)).c_str(), "ann", false, 1, false, false});
    module.DataModuleDestroy();
  }

  void StartLoad() {
    module_.DataModule1Create([this] {
      read_ = true;
      gate_.Wait();
      worker_done_ = true;
    });
  }

  // Lets the worker finish; returns once it has told that it is done.
  void LetTheWorkerFinish() { gate_.Open(); }

  TScriptedBoxes boxes_;
  TRecordedHooks hooks_;
  TGate gate_;
  std::atomic<bool> read_ = false;
  std::atomic<bool> worker_done_ = false;
  TDataModule1 module_;
};

TEST_F(JournalLoadTest, TheEventLoopAndTheSignInWorkWhileTheJournalLoadsAndNothingTouchesIt) {
  WriteJournal(300);
  StartLoad();
  ASSERT_FALSE(module_.JournalReady());
  EXPECT_FALSE(module_.JournalLoaded());

  // The event loop runs: a timer fires while the load is outstanding.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  for (int i = 0; i < 100 && !fired; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(fired);
  EXPECT_FALSE(module_.JournalReady());

  // The form works: a user is added and selected; Start and Remove stay off
  // and do nothing.
  TFormlogin form(module_, &hooks_);
  form.SetJournalLoading(true);
  EXPECT_TRUE(form.findChild<QLabel*>("LabelLoading")->isVisibleTo(&form));
  form.EditNewUser->setText("ann");
  form.BitBtnAddUser->click();
  ASSERT_EQ(form.SelectedName(), std::optional<std::string>("ann"));
  EXPECT_TRUE(form.BitBtnPassword->isEnabled());
  EXPECT_FALSE(form.BitBtnStart->isEnabled());
  EXPECT_FALSE(form.BitBtnREmoveUser->isEnabled());
  form.ListBoxUserNameDblClick();
  form.BitBtnREmoveUserClick();
  form.RemoveUser(form.BitBtnREmoveUser, "ann");
  form.StartProgram("ann");
  EXPECT_EQ(module_.CurrentUser, "");
  EXPECT_EQ(hooks_.Refreshes, 0);
  EXPECT_EQ(hooks_.TodoRemovals, 0);
  EXPECT_TRUE(boxes_.Shown.empty());
  // The controls follow nothing and no save takes the journal.
  EXPECT_EQ(module_.DataSourcePrayers.DataSet(), nullptr);
  EXPECT_FALSE(module_.TableHasUnsavedChanges(mtJournal));
  for (const TTableSave& save : module_.TakeChangedSnapshots()) EXPECT_NE(save.Table, mtJournal);

  LetTheWorkerFinish();
  module_.FinishJournalLoad();
  EXPECT_TRUE(read_);
  form.SetJournalLoading(false);
  EXPECT_TRUE(module_.JournalReady());
  EXPECT_TRUE(module_.JournalLoaded());
  EXPECT_EQ(module_.DataSourcePrayers.DataSet(), &module_.TablePrayers);
  EXPECT_EQ(module_.DataSourcePrayers.State(), dsBrowse);
  EXPECT_EQ(module_.TablePrayers.RecordCount(), 300);
  EXPECT_FALSE(module_.TablePrayers.ControlsDisabled());
  EXPECT_FALSE(form.findChild<QLabel*>("LabelLoading")->isVisibleTo(&form));
  EXPECT_TRUE(form.BitBtnStart->isEnabled());
  EXPECT_TRUE(form.BitBtnREmoveUser->isEnabled());
  form.BitBtnStart->click();
  EXPECT_EQ(module_.CurrentUser, "ann");
  EXPECT_EQ(hooks_.Refreshes, 1);
}

TEST_F(JournalLoadTest, ADamagedJournalReadInTheBackgroundIsReportedAsAtAnyStartAndKept) {
  MakeDataFolder();
  const std::string damaged = "@LHC\x10\x00\x00\x00garbage that no journal holds";
  WriteFileBytes(Journal(), damaged);
  std::string synchronous;
  {
    TDataModule1 module;
    try {
      module.DataModule1Create();
    } catch (const ETableLoadError& e) {
      synchronous = e.what();
    }
  }
  ASSERT_NE(synchronous, "");

  StartLoad();
  LetTheWorkerFinish();
  try {
    module_.FinishJournalLoad();
    ADD_FAILURE() << "the damaged journal loaded";
  } catch (const ETableLoadError& e) {
    EXPECT_EQ(std::string(e.what()), synchronous);
  }
  EXPECT_TRUE(module_.JournalReady());
  EXPECT_FALSE(module_.JournalLoaded());
  EXPECT_FALSE(module_.TablePrayers.Active());
  EXPECT_EQ(module_.DataSourcePrayers.DataSet(), &module_.TablePrayers);
  module_.DataModuleDestroy();
  EXPECT_EQ(ReadFileBytes(Journal()), damaged);
}

TEST_F(JournalLoadTest, AnEndNobodyChoseWaitsForTheWorkerAndWritesNoJournal) {
  // The display went away while the journal loads: the process's exit
  // follows the save at once, so the save returns only once the worker no
  // longer reads.
  WriteJournal(3);
  const std::string before = ReadFileBytes(Journal());
  StartLoad();
  std::thread opener([this] {
    while (!read_) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate_.Open();
  });
  SaveAtUnattendedEnd(module_, nullptr, true);
  EXPECT_TRUE(worker_done_);
  opener.join();
  EndWithoutQuestions(false);
  EXPECT_FALSE(module_.JournalLoaded());
  EXPECT_EQ(module_.DataSourcePrayers.DataSet(), nullptr);
  EXPECT_EQ(ReadFileBytes(Journal()), before);
}

TEST_F(JournalLoadTest, OnlyTheModulesThreadMayAskForTheJournal) {
  // Asked on a thread that does not own the journal, the module refuses
  // to answer; its own thread is told to wait while the worker reads.
  WriteJournal(3);
  const std::string before = ReadFileBytes(Journal());
  StartLoad();
  auto askOnAnotherThread = [this](const std::function<void()>& first = {}) {
    std::string raised;
    std::thread other([&] {
      if (first) first();
      try {
        module_.JournalReady();
      } catch (const EAssertionFailed& e) {
        raised = e.what();
      }
    });
    other.join();
    return raised;
  };
  EXPECT_NE(askOnAnotherThread(), "");
  EXPECT_FALSE(module_.JournalReady());

  // An end nobody chose runs on the thread that called exit(): once it has
  // waited for the worker, the module is that thread's, and it writes no
  // journal that was never taken up.
  LetTheWorkerFinish();
  EXPECT_EQ(askOnAnotherThread([this] { SaveAtUnattendedEnd(module_, nullptr, false); }), "");
  EndWithoutQuestions(false);
  EXPECT_TRUE(worker_done_);
  EXPECT_THROW(module_.JournalReady(), EAssertionFailed);
  EXPECT_FALSE(module_.JournalLoaded());
  EXPECT_EQ(ReadFileBytes(Journal()), before);
}

TEST_F(JournalLoadTest, EndingWhileTheJournalLoadsWritesNoJournal) {
  // A first start writes its new journal at the end; one that ends before
  // the journal was taken up writes none. Nor is a read journal written
  // back (it would gain its sort indexes as a change when taken up).
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing journal" : "no journal yet");
    std::filesystem::remove(Journal());
    if (existing) WriteJournal(3);
    const std::string before = existing ? ReadFileBytes(Journal()) : "";
    {
      TDataModule1 module;
      TGate gate;
      module.DataModule1Create([&gate] { gate.Wait(); });
      EXPECT_FALSE(module.JournalReady());
      gate.Open();
      module.DataModuleDestroy();
      EXPECT_TRUE(module.JournalReady());
      EXPECT_FALSE(module.JournalLoaded());
    }
    EXPECT_EQ(apptest::Exists(Journal()), existing);
    if (existing) {
      EXPECT_EQ(ReadFileBytes(Journal()), before);
    }
  }
  // The same start, loading in the foreground, does write its first journal.
  std::filesystem::remove(Journal());
  {
    TDataModule1 module;
    module.DataModule1Create();
    module.DataModuleDestroy();
  }
  EXPECT_TRUE(apptest::Exists(Journal()));
}

}  // namespace
}  // namespace orisonary
