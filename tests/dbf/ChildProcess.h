// Child processes for the dBase engine tests: a body run in a forked child
// that ends with _exit (closing nothing, as a killed writer), and a halt
// where the child waits for the parent.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace orisonary::dbftest {

// Runs Body in a child process that ends with _exit, closing nothing;
// returns the child's id. WaitChild gives its exit code (1 when Body raised).
// Body ends the process itself (EndWithoutClosing) while its tables are
// open: returning would run their destructors, which close them.
inline pid_t StartChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 1;
    }
    ::_exit(code);
  }
  return pid;
}

inline int WaitChild(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int InChildWithoutClosing(const std::function<void()>& body) { return WaitChild(StartChild(body)); }

[[noreturn]] inline void EndWithoutClosing() { ::_exit(0); }

// In a child: no file it writes may grow past Bytes; a write that would
// fails with EFBIG, as on a full disk (SIGXFSZ is ignored). False when the
// limit cannot be set.
inline bool LimitFileSize(uint64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Whether Error is the write error of a file named FileName (the end of
// its path) that met that limit; one that is not goes to stderr.
inline bool RefusedForSize(const std::exception& error, const std::string& fileName) {
  const std::string text = error.what();
  if (text.find(fileName) != std::string::npos && text.find(std::strerror(EFBIG)) != std::string::npos) return true;
  std::fprintf(stderr, "child: %s\n", text.c_str());
  return false;
}

// A child stops at Halt until the parent lets it go on.
class Halt {
 public:
  Halt() {
    if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) throw std::runtime_error("pipe");
  }
  ~Halt() {
    for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) ::close(fd);
  }
  void Stop() {  // in the child
    char c = 'h';
    if (::write(toParent_[1], &c, 1) != 1 || ::read(toChild_[0], &c, 1) != 1) throw std::runtime_error("halt");
  }
  bool Stopped() {  // in the parent: false when the child ended instead
    char c = 0;
    ::close(toParent_[1]);
    toParent_[1] = -1;
    return ::read(toParent_[0], &c, 1) == 1;
  }
  void Resume() {
    const char c = 'g';
    EXPECT_EQ(::write(toChild_[1], &c, 1), 1);
  }

 private:
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
};

}  // namespace orisonary::dbftest
