// Writes of the dBase test program stopped at a chosen one. Every pwrite of
// the program passes through WriteStop.cpp; in a child armed with Arm, the
// writes to the files watched are counted, and the one numbered Allowed
// (from 0) ends the process as a kill does (closing nothing, exit code
// kWriteStopped) or is refused by the "disk" (ENOSPC, nothing written), and
// with kRefuseOnward so is every later write to that file. The engine makes
// each of its writes of these files with pwrite, except the stores of an
// exclusive writer's appends into its mapping.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orisonary::dbftest {

constexpr int kWriteStopped = 7;

enum class WriteStopAction { kEnd, kRefuse, kRefuseOnward };

struct WriteStop {
  struct File {
    dev_t device;
    ino_t inode;
  };
  std::vector<File> watched;
  int allowed = -1;  // -1: not armed
  int done = 0;
  WriteStopAction action = WriteStopAction::kEnd;
  int refusing = -1;  // the file refused onward

  // Watches the files at Paths (which must exist) and arms.
  void Arm(const std::vector<std::string>& paths, int allowedWrites, WriteStopAction what);
  // The file is watched: its index in Watched, else -1.
  int Watching(int fd) const;
};

// The program's one instance.
WriteStop& TheWriteStop();

}  // namespace orisonary::dbftest
