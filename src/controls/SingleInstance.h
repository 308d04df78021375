// TSingleInstance: only one copy of the program works on one program
// folder at a time. The first copy holds a lock file in the folder and
// listens on a local socket; a later copy finds the lock taken, knocks on
// the socket (the first copy then brings its window forward) and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>

namespace orisonary {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // Folder: the program folder, with or without a trailing "/". Title: the
  // application title; with the folder it names the socket.
  TSingleInstance(const QString& folder, const QString& title, QObject* parent = nullptr);
  ~TSingleInstance() override;
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when this is the only copy: the lock is held and the socket
  // listens until destruction. False when another copy holds the lock; it
  // has been asked to come forward. A lock left by a copy that died is
  // taken over; a folder where no lock file can be made counts as free.
  bool Acquire();
  bool Owner() const { return owner_; }
  // The lock file is this copy's: no other copy works on the folder.
  bool HoldsLock() const { return lock_.isLocked(); }
  // Gives up the lock and the socket before destruction (the process is
  // ending without unwinding, as through exit()); a later copy then starts
  // as the only one at once.
  void Release();

  // Runs in the first copy each time a later copy starts.
  std::function<void()> OnActivationRequest;

  const QString& ServerName() const { return server_name_; }

 private:
  void Knock() const;

  QLockFile lock_;
  QLocalServer server_;
  QString server_name_;
  bool owner_ = false;
};

// Brings Window to the front: shown, not minimised, raised and active.
void BringForward(class QWidget* window);

}  // namespace orisonary
