#include "app/process_tuning.h"

#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdlib>

namespace marrowfin::app {

bool RestrictToFirstProcessor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  // "First" is the lowest processor this process may use: processor 0 may be outside a
  // container's set.
  std::size_t first = CPU_SETSIZE;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      first = cpu;
      break;
    }
  }
  if (first == CPU_SETSIZE) return false;
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(first, &only);
  // Linux keeps an affinity per thread: every thread that exists now is moved, and threads
  // started later inherit the mask of the thread that starts them.
  bool ok = sched_setaffinity(0, sizeof(only), &only) == 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (tid > 0 && sched_setaffinity(tid, sizeof(only), &only) != 0) ok = false;
    }
    closedir(tasks);
  }
  return ok;
}

void TrimMemory() { malloc_trim(0); }

}  // namespace marrowfin::app
