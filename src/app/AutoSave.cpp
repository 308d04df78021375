#include "app/AutoSave.h"

#include <QMetaObject>

namespace orisonary {

TAutoSave::TAutoSave(TDataModule1& dataModule, int delayMs, QObject* parent)
    : QObject(parent), dm_(dataModule), delay_ms_(delayMs) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { SaveNow(); });
  dm_.OnTablesChanged = [this] { TablesChanged(); };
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
  try {
    job->Saves = dm_.TakeChangedSnapshots();
  } catch (const std::exception& e) {
    // A snapshot that cannot be taken is tried again later.
    if (OnSaveFailed) OnSaveFailed({{}, e.what()});
    Arm(RetryDelay);
    return;
  }
  // A table being edited waits for its post, which arms the timer again; a
  // table left in edit state is looked at again at the next tick.
  if (dm_.HasUnsavedChanges() && job->Saves.empty()) Arm(delay_ms_);
  if (job->Saves.empty()) return;
  job_ = std::move(job);
  TJob* work = job_.get();
  worker_ = std::thread([this, work] {
    for (TTableSave& save : work->Saves) {
      try {
        WriteTableSnapshot(save.Snapshot);
      } catch (const std::exception& e) {
        work->Failures.push_back({save, e.what()});
      }
    }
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
  for (const TTableSave& save : job->Saves) {
    bool failed = false;
    for (const TSaveFailure& f : failures) failed = failed || f.Save.Table == save.Table;
    if (!failed) dm_.TableSaved(save);
  }
  for (const TSaveFailure& f : failures)
    if (OnSaveFailed) OnSaveFailed(f);
  if (!failures.empty())
    Arm(RetryDelay);
  else if (dm_.HasUnsavedChanges())
    Arm(delay_ms_);
  return failures;
}

void TAutoSave::Wait() { Finish(); }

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

void TAutoSave::Resume() {
  if (suspended_ > 0) --suspended_;
  if (suspended_ == 0 && dm_.HasUnsavedChanges()) Arm(delay_ms_);
}

}  // namespace orisonary
