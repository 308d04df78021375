// TAutoSave: the running program's saving of the journal, the verse library
// and the verse category list soon after they change.
//
// Every change the data module announces arms a timer (Delay, 2 s by
// default). When it fires, the changed tables are taken as snapshots on
// this thread, which only lists their records, and one worker thread,
// below this thread's priority, keeps the records, expands, compresses and
// writes them, each through its temporary file and a rename (unless it
// holds what its file holds); the user goes on typing meanwhile. One save
// runs at a time: changes made while it runs arm the timer again once it
// is done. A table being edited is saved with its posted records, and,
// once the user has paused (PauseDelay without a key or a click), with the
// record being edited as it stands, the edit left as it is (see
// TDataModule1::TakeChangedSnapshots). A table whose save failed is tried
// again after RetryDelay, and the failure is reported through OnSaveFailed.
//
// Wait() lets the running save finish (a backup calls it first); Stop()
// ends it at its next chunk of records instead, leaving the files it had
// yet to replace as they were (the exit, which writes everything once);
// Flush() saves what is pending now and waits for it. While Suspended (a
// restore replacing the files) nothing is started.
//
// Tables that must not be saved (a file that failed to load, files just
// restored) are left out by the data module itself.
//
// The saves that keep failing are kept in Problems() for the main window to
// show (a line in its status bar, not a box every RetryDelay): a table's
// entry goes when it is saved or holds no unsaved changes any more.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/data/DataModule.h"

namespace orisonary {

// The tables whose last save failed, and why. Table -1 stands for the
// snapshots, which could not be taken.
class TSaveProblems {
 public:
  void Failed(int table, const std::string& file, const std::string& reason);
  // The table's changes reached its file, or it holds none any more.
  void Cleared(int table);
  bool Empty() const { return problems_.empty(); }
  bool Has(int table) const;
  std::vector<int> Tables() const;
  // One line for a status bar naming each file (without its folder) and
  // why it failed, and that the save is tried again every RetrySeconds;
  // empty when there is no problem.
  std::string Line(int retrySeconds) const;
  // The same with the files' full paths, a line each.
  std::string Details(int retrySeconds) const;

 private:
  struct TProblem {
    int Table;
    std::string File;
    std::string Reason;
  };
  std::vector<TProblem> problems_;  // in table order
};

class TAutoSave : public QObject {
 public:
  explicit TAutoSave(TDataModule1& dataModule, int delayMs = 2000, QObject* parent = nullptr);
  ~TAutoSave() override;
  TAutoSave(const TAutoSave&) = delete;
  TAutoSave& operator=(const TAutoSave&) = delete;

  // A change was made: the timer starts unless it runs already.
  void TablesChanged();
  // Takes the snapshots of the changed tables and hands them to the worker;
  // what cannot be saved yet (a table being edited, a save running) arms
  // the timer again.
  void SaveNow();
  // Lets the running save finish and takes its results.
  void Wait();
  // Asks the running save to stop at its next chunk of records; Wait then
  // takes the results of what it finished. The tables it did not write
  // keep their changes as unsaved and their files as they were, and no
  // failure is reported for them.
  void Stop();
  // Whether the running save holds every change the tables hold, so that
  // once it is written none is left (TDataModule1::SavesHoldEveryChange).
  bool HoldsEveryChange() const;
  // SaveNow, then Wait; returns the failures of that save.
  std::vector<TSaveFailure> Flush();
  bool Busy() const { return worker_.joinable(); }
  // While a save runs: how far its writing has come (else null), and
  // whether the writing ends within Timeout (on this thread; Wait then
  // takes its results).
  const TSaveProgress* Progress() const { return job_ ? &job_->Progress : nullptr; }
  bool WaitFor(std::chrono::milliseconds timeout) const;

  // While suspended no save starts; Resume arms the timer when changes wait.
  void Suspend();
  void Resume();

  // The time from a change to its save, and from a failed save to the next
  // try.
  int Delay() const { return delay_ms_; }
  int RetryDelay = 30000;
  // The time without a key or a mouse button after which the record being
  // edited is saved too.
  int PauseDelay = 3000;
  // Told, on this thread, of a save that did not reach its file.
  std::function<void(const TSaveFailure&)> OnSaveFailed;
  // The saves that failed and have not succeeded since; OnProblemsChanged
  // runs, on this thread, each time they change.
  const TSaveProblems& Problems() const { return problems_; }
  std::function<void()> OnProblemsChanged;

 protected:
  // Notes the user's keys and mouse buttons, for PauseDelay.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TJob {
    std::vector<TTableSave> Saves;
    std::vector<TSaveFailure> Failures;
    std::vector<int> Stopped;  // tables whose writing Stop ended
    // What each save holds (its snapshot aside), read on this thread while
    // the worker writes.
    std::vector<TTableSave> Holds;
    TSaveProgress Progress;
    std::promise<void> Written;  // set by the worker once it is done
    std::future<void> WrittenFuture = Written.get_future();
  };
  // On this thread: joins the worker and records what reached its file.
  std::vector<TSaveFailure> Finish();
  void Arm(int delayMs);
  // Drops the problems of tables that hold no unsaved changes.
  void PruneProblems();
  void SetProblems(const TSaveProblems& problems);

  TDataModule1& dm_;
  int delay_ms_;
  QTimer timer_;
  std::thread worker_;
  std::unique_ptr<TJob> job_;
  int suspended_ = 0;
  TSaveProblems problems_;
  // When the user last pressed a key or a mouse button; none yet.
  std::optional<std::chrono::steady_clock::time_point> last_input_;
  // Milliseconds to go until the user has paused; 0 once paused.
  int UntilPaused() const;
};

}  // namespace orisonary
