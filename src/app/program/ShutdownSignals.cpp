/*
 * Installs handlers for SIGTERM, SIGHUP and SIGINT that write the signal's number as one byte into
 * the pipe. A socket notifier on the read end drains it on the owning thread and calls OnSignal
 * once with the last number read. The destructor restores the saved handlers before closing the
 * pipe.
 */
#include "app/program/ShutdownSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>

namespace orisonary {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// [0] read by the notifier, [1] written by the handler; both non-blocking,
// so that a handler never waits on a full pipe (the first byte is enough).
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

void Handler(int signal) {
  // The handler's write may change errno, and the interrupted code may be reading it.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TShutdownSignals::TShutdownSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    // No handler is installed, and the destructor's check on -1 then skips all teardown.
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
  struct sigaction action {};
  action.sa_handler = Handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Each previous action lands at the same index as its signal, so the destructor restores it.
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

TShutdownSignals::~TShutdownSignals() {
  if (g_pipe[0] < 0) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TShutdownSignals::ReadSignals() {
  unsigned char bytes[16];
  ssize_t n;
  int last = 0;
  while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) last = bytes[n - 1];
  if (last != 0 && OnSignal) OnSignal(last);
}

}  // namespace orisonary
