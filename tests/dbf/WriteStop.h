// Writes of the dBase test program stopped at a chosen one. Every pwrite of
// the program passes through WriteStop.cpp; in a process armed with
// StopAtWrite (a forked child), the writes to the files watched are counted,
// and the one numbered Allowed (from 0) is stopped: it ends the process as a
// kill does (closing nothing, exit code kStoppedAtWrite), or the "disk"
// refuses it (ENOSPC, nothing written), and with kRefuseOnward also every
// later write to that file, as a full copy-on-write disk does. The engine
// makes each of its writes of these files with pwrite, except the stores of
// an exclusive writer's appends into its mapping.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orisonary::dbftest {

// The exit code of a process the hook ended.
constexpr int kStoppedAtWrite = 7;

enum class WriteStopAction { kEnd, kRefuse, kRefuseOnward };

// Arms the hook in this process: Allowed writes to the files at Paths (which
// must exist) pass, and the next runs AtStop, when given (a halt where the
// parent looks on, and may kill the process), then meets Action.
void StopAtWrite(const std::vector<std::string>& paths, int allowed, WriteStopAction action = WriteStopAction::kEnd,
                 std::function<void()> atStop = {});

}  // namespace orisonary::dbftest
