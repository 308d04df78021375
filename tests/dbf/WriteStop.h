// Ends a child process at a chosen write, as a killed process ends: every
// pwrite of the dBase test program passes through a hook that counts the
// writes to the files named, and at the one past the number allowed runs
// what the test asks (a halt where the parent looks on and kills it) and
// ends the process, closing nothing. Stores into a mapping are not writes
// it sees; shared openers write everything with pwrite.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orisonary::dbftest {

// The exit code of a process the hook ended.
constexpr int kStoppedAtWrite = 7;

// Arms the hook in this process (a forked child): Allowed writes to the
// files at Paths pass, and the next runs AtStop (when given) and ends the
// process with kStoppedAtWrite before it reaches the file.
void StopAtWrite(const std::vector<std::string>& paths, int allowed, std::function<void()> atStop = {});

}  // namespace orisonary::dbftest
