// Jobs on threads: the program stays single-threaded and hands whole pure
// jobs over here.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

struct JobThread {
  void (*job)(void*, UINTN);
  void* context;
  UINTN index;
  pthread_t thread;
  bool started;
};

void* run_job(void* argument) {
  auto* slot = static_cast<JobThread*>(argument);
  slot->job(slot->context, slot->index);
  return nullptr;
}

constexpr UINTN kMostJobsAtOnce = 256;

}  // namespace

extern "C" void TarnelRunJobs(void (*job)(void* context, UINTN index), void* context,
                              UINTN count) {
  for (UINTN first = 0; first < count; first += kMostJobsAtOnce) {
    const UINTN end = count - first < kMostJobsAtOnce ? count : first + kMostJobsAtOnce;
    JobThread slots[kMostJobsAtOnce];
    // The last job of the round runs on this thread; one that cannot get a
    // thread of its own runs here too, so every job runs whatever happens.
    for (UINTN i = first; i + 1 < end; ++i) {
      JobThread& slot = slots[i - first];
      slot = {job, context, i, {}, false};
      slot.started = pthread_create(&slot.thread, nullptr, run_job, &slot) == 0;
      if (!slot.started) job(context, i);
    }
    job(context, end - 1);
    for (UINTN i = first; i + 1 < end; ++i) {
      if (slots[i - first].started) pthread_join(slots[i - first].thread, nullptr);
    }
  }
}

// The processors this process may run on (taskset, cgroups' cpusets), as
// more jobs than those only cost memory.
extern "C" UINTN TarnelProcessorCount(void) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<UINTN>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<UINTN>(online) : 1;
}
