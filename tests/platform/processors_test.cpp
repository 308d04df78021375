// The worker count follows the processors this thread may run on, not the
// machine's: a process held to two cores makes two workers, not eight.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <thread>

#include "platform/Processors.h"

namespace orisonary {
namespace {

TEST(ProcessorsTest, CountsTheProcessorsOfTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  EXPECT_EQ(ProcessorsAvailable(), static_cast<unsigned>(allowed));
  // The first one or two of the allowed processors alone.
  for (int keep : {1, 2}) {
    if (keep > allowed) continue;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < keep; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &fewer);
        ++kept;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    EXPECT_EQ(ProcessorsAvailable(), static_cast<unsigned>(keep));
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  }
  EXPECT_LE(ProcessorsAvailable(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace orisonary
