// How many threads' work the machine can run at once for this process.
#pragma once

namespace orisonary {

// The processors this process may run on: those of its affinity mask (a
// container, a cgroup's cpuset or taskset may give it fewer than the
// machine has), at least 1. Where the mask cannot be read, the machine's
// count. The program's worker threads are counted by it: more workers than
// processors take turns on them and only add their own upkeep.
unsigned ProcessorsAvailable();

}  // namespace orisonary
