#include "platform/Processors.h"

#include <sched.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace orisonary {

unsigned ProcessorsAvailable() {
  // A set large enough for any machine this runs on; a mask that does not
  // fit is reported as an error, and the machine's count serves.
  constexpr int kMaxProcessors = 4096;
  const size_t size = CPU_ALLOC_SIZE(kMaxProcessors);
  std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(kMaxProcessors), [](cpu_set_t* s) { CPU_FREE(s); });
  if (set && sched_getaffinity(0, size, set.get()) == 0) {
    const int count = CPU_COUNT_S(size, set.get());
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orisonary
