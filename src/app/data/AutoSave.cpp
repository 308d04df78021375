#include "app/data/AutoSave.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace orisonary {

// ---- TSaveProblems ----

void TSaveProblems::Failed(int table, const std::string& file, const std::string& reason) {
  auto at = std::find_if(problems_.begin(), problems_.end(), [&](const TProblem& p) { return p.Table >= table; });
  if (at != problems_.end() && at->Table == table) {
    at->File = file;
    at->Reason = reason;
  } else {
    problems_.insert(at, {table, file, reason});
  }
}

void TSaveProblems::Cleared(int table) {
  std::erase_if(problems_, [&](const TProblem& p) { return p.Table == table; });
}

bool TSaveProblems::Has(int table) const {
  return std::any_of(problems_.begin(), problems_.end(), [&](const TProblem& p) { return p.Table == table; });
}

std::vector<int> TSaveProblems::Tables() const {
  std::vector<int> tables;
  for (const TProblem& p : problems_) tables.push_back(p.Table);
  return tables;
}

namespace {

std::string Retried(int retrySeconds) {
  return "Tried again every " + std::to_string(retrySeconds) + " s; the changes are kept in memory.";
}

}  // namespace

std::string TSaveProblems::Line(int retrySeconds) const {
  if (problems_.empty()) return {};
  std::string line = "Not saved: ";
  for (size_t i = 0; i < problems_.size(); ++i) {
    const TProblem& p = problems_[i];
    if (i > 0) line += "; ";
    line += p.File.empty() ? "the changes" : std::filesystem::path(p.File).filename().string();
    line += " (" + p.Reason + ")";
  }
  return line + ". " + Retried(retrySeconds);
}

std::string TSaveProblems::Details(int retrySeconds) const {
  if (problems_.empty()) return {};
  std::string text;
  for (const TProblem& p : problems_)
    text += (p.File.empty() ? std::string("The changes could not be prepared for saving")
                            : "Could not save \"" + p.File + "\"") +
            ": " + p.Reason + "\n";
  return text + Retried(retrySeconds);
}

// ---- TAutoSave ----

namespace {

// The calling thread, and every thread it starts from now on (the save's
// expanding and compressing workers), run at a lower priority than the
// windows' thread: with the cores busy, a key or a paint is never kept
// waiting for one by the save, which meanwhile takes every core left idle.
// The priority of a thread of its own (Linux keeps it per thread; a new
// thread takes its maker's); a failure changes nothing.
void YieldToTheWindows() {
  constexpr int kBackground = 10;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackground);
}

}  // namespace

TAutoSave::TAutoSave(TDataModule1& dataModule, int delayMs, QObject* parent)
    : QObject(parent), dm_(dataModule), delay_ms_(delayMs) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { SaveNow(); });
  dm_.OnTablesChanged = [this] { TablesChanged(); };
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

// Every key and button while a record is being edited moves the pause, and
// with it the save of that record, on (a save that keeps failing is left
// to its RetryDelay).
bool TAutoSave::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
      last_input_ = std::chrono::steady_clock::now();
      if (problems_.Empty() && dm_.EditPending()) Arm(PauseDelay);
      break;
    default:
      break;
  }
  return false;
}

int TAutoSave::UntilPaused() const {
  if (!last_input_) return 0;
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *last_input_).count();
  return since >= PauseDelay ? 0 : static_cast<int>(PauseDelay - since);
}

TAutoSave::~TAutoSave() {
  dm_.OnTablesChanged = nullptr;
  Wait();
}

void TAutoSave::Arm(int delayMs) {
  if (!timer_.isActive() || timer_.remainingTime() > delayMs) timer_.start(delayMs);
}

void TAutoSave::TablesChanged() {
  if (!timer_.isActive()) timer_.start(delay_ms_);
}

void TAutoSave::SaveNow() {
  timer_.stop();
  if (suspended_ > 0) return;
  if (Busy()) {
    Arm(delay_ms_);
    return;
  }
  auto job = std::make_unique<TJob>();
  const int untilPaused = UntilPaused();
  try {
    job->Saves = dm_.TakeChangedSnapshots(untilPaused == 0 ? TDataModule1::peTakenIn : TDataModule1::peLeftOut);
  } catch (const std::exception& e) {
    // A snapshot that cannot be taken is tried again later.
    TSaveProblems problems = problems_;
    problems.Failed(-1, {}, e.what());
    SetProblems(problems);
    if (OnSaveFailed) {
      TSaveFailure failure;
      failure.Reason = e.what();
      OnSaveFailed(failure);
    }
    Arm(RetryDelay);
    return;
  }
  if (problems_.Has(-1)) {
    TSaveProblems problems = problems_;
    problems.Cleared(-1);
    SetProblems(problems);
  }
  PruneProblems();
  // The record being edited is saved too once the user has paused.
  if (untilPaused > 0 && dm_.EditPending()) Arm(untilPaused);
  // A table whose records could not be taken without disturbing its edit
  // is looked at again at the next tick.
  if (dm_.HasUnsavedChanges() && job->Saves.empty()) Arm(delay_ms_);
  if (job->Saves.empty()) return;
  for (const TTableSave& save : job->Saves) {
    job->Progress.Total += save.Snapshot.RecordCount;
    job->Holds.push_back({save.Table, save.Load, save.Changes, {}, save.FileDigest, 0, save.Pending});
  }
  job_ = std::move(job);
  TJob* work = job_.get();
  worker_ = std::thread([this, work] {
    YieldToTheWindows();
    for (TTableSave& save : work->Saves) {
      try {
        if (work->Progress.Stop) throw EAbort();
        WriteTableSave(save, &work->Progress);
      } catch (const EAbort&) {
        work->Stopped.push_back(save.Table);
        continue;
      } catch (const std::exception& e) {
        work->Failures.push_back({save, e.what()});
        continue;
      }
      // What was written is let go here, off the window's thread; a failed
      // save keeps its snapshot for the caller.
      TTableSnapshot written;
      written.FileName = save.Snapshot.FileName;
      save.Snapshot = std::move(written);
    }
    work->Written.set_value();
    // Back on the user-interface thread; dropped if this object has gone
    // (its destructor has waited for the worker then).
    QMetaObject::invokeMethod(this, [this] { Finish(); }, Qt::QueuedConnection);
  });
}

std::vector<TSaveFailure> TAutoSave::Finish() {
  if (!worker_.joinable()) return {};
  worker_.join();
  std::unique_ptr<TJob> job = std::move(job_);
  std::vector<TSaveFailure> failures = std::move(job->Failures);
  const auto stopped = [&](const TTableSave& save) {
    return std::find(job->Stopped.begin(), job->Stopped.end(), save.Table) != job->Stopped.end();
  };
  for (const TTableSave& save : job->Saves) {
    bool failed = false;
    for (const TSaveFailure& f : failures) failed = failed || f.Save.Table == save.Table;
    if (!failed && !stopped(save)) dm_.TableSaved(save);
  }
  TSaveProblems problems = problems_;
  for (const TTableSave& save : job->Saves)
    if (!stopped(save)) problems.Cleared(save.Table);
  for (const TSaveFailure& f : failures) problems.Failed(f.Save.Table, f.Save.Snapshot.FileName, f.Reason);
  SetProblems(problems);
  PruneProblems();
  for (const TSaveFailure& f : failures)
    if (OnSaveFailed) OnSaveFailed(f);
  if (!failures.empty())
    Arm(RetryDelay);
  else if (dm_.HasUnsavedChanges())
    Arm(delay_ms_);
  return failures;
}

void TAutoSave::Wait() { Finish(); }

void TAutoSave::Stop() {
  if (job_) job_->Progress.Stop = true;
}

bool TAutoSave::HoldsEveryChange() const { return !job_ || dm_.SavesHoldEveryChange(job_->Holds); }

bool TAutoSave::WaitFor(std::chrono::milliseconds timeout) const {
  return !job_ || job_->WrittenFuture.wait_for(timeout) == std::future_status::ready;
}

std::vector<TSaveFailure> TAutoSave::Flush() {
  Wait();
  const int suspended = suspended_;
  suspended_ = 0;
  SaveNow();
  suspended_ = suspended;
  return Finish();
}

void TAutoSave::Suspend() {
  ++suspended_;
  timer_.stop();
}

void TAutoSave::PruneProblems() {
  TSaveProblems problems = problems_;
  for (int table : problems.Tables())
    // The snapshots' problem goes with the next snapshots taken.
    if (table >= 0 && !dm_.TableHasUnsavedChanges(table)) problems.Cleared(table);
  SetProblems(problems);
}

void TAutoSave::SetProblems(const TSaveProblems& problems) {
  const bool changed = problems.Details(0) != problems_.Details(0);
  problems_ = problems;
  if (changed && OnProblemsChanged) OnProblemsChanged();
}

// After a restore the tables were loaded anew: a failed save of what they
// held before is no problem any more.
void TAutoSave::Resume() {
  PruneProblems();
  if (suspended_ > 0) --suspended_;
  if (suspended_ == 0 && dm_.HasUnsavedChanges()) Arm(delay_ms_);
}

}  // namespace orisonary
