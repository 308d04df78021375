// TShutdownSignals: SIGTERM (logout, shutdown), SIGHUP (the terminal gone)
// and SIGINT end the program in order, as its own Exit does, instead of
// killing it with the session's work unsaved.
//
// The signal handler only writes the signal's number into a pipe (the
// self-pipe pattern: write(2) is safe in a handler, nothing else here is);
// a socket notifier on the pipe's other end runs OnSignal on the thread
// that made this object, from its event loop. The previous handlers come
// back when the object goes.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace orisonary {

class TShutdownSignals : public QObject {
 public:
  // Only one may exist at a time.
  explicit TShutdownSignals(QObject* parent = nullptr);
  ~TShutdownSignals() override;
  TShutdownSignals(const TShutdownSignals&) = delete;
  TShutdownSignals& operator=(const TShutdownSignals&) = delete;

  // Runs on this object's thread with the signal's number.
  std::function<void(int signal)> OnSignal;

 private:
  void ReadSignals();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orisonary
