// Jobs on threads: the program stays single-threaded and hands whole pure
// jobs over here.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

struct JobThread {
  void (*job)(void*, UINTN);
  void* context;
  UINTN index;
  pthread_t thread;
  bool started;
  bool ended;  // written by the job's thread, read atomically
};

void* run_job(void* argument) {
  auto* slot = static_cast<JobThread*>(argument);
  slot->job(slot->context, slot->index);
  __atomic_store_n(&slot->ended, true, __ATOMIC_RELEASE);
  return nullptr;
}

constexpr UINTN kMostJobsAtOnce = 256;
constexpr long kWatchNanoseconds = 20 * 1000 * 1000;

bool watch_stopped = false;

bool all_ended(const JobThread* slots, UINTN count) {
  for (UINTN k = 0; k < count; ++k) {
    if (slots[k].started && !__atomic_load_n(&slots[k].ended, __ATOMIC_ACQUIRE)) return false;
  }
  return true;
}

// One round of at most kMostJobsAtOnce jobs. Without a watch the last job
// runs on this thread; one that cannot get a thread of its own runs here too,
// so every job runs whatever happens.
void run_round(void (*job)(void*, UINTN), void* context, UINTN first, UINTN end,
               int (*watch)(void*), void* watch_context) {
  JobThread slots[kMostJobsAtOnce];
  const UINTN last_threaded = watch == nullptr ? end - 1 : end;
  for (UINTN i = first; i < last_threaded; ++i) {
    JobThread& slot = slots[i - first];
    slot = {job, context, i, {}, false, false};
    slot.started = pthread_create(&slot.thread, nullptr, run_job, &slot) == 0;
    if (!slot.started) job(context, i);
  }
  if (watch == nullptr) job(context, end - 1);
  while (watch != nullptr && !all_ended(slots, end - first)) {
    if (watch(watch_context) != 0) __atomic_store_n(&watch_stopped, true, __ATOMIC_RELAXED);
    const timespec pause = {0, kWatchNanoseconds};
    nanosleep(&pause, nullptr);
  }
  for (UINTN i = first; i < last_threaded; ++i) {
    if (slots[i - first].started) pthread_join(slots[i - first].thread, nullptr);
  }
}

}  // namespace

extern "C" void TarnelRunJobsWatched(void (*job)(void* context, UINTN index), void* context,
                                     UINTN count, int (*watch)(void* watch_context),
                                     void* watch_context) {
  __atomic_store_n(&watch_stopped, false, __ATOMIC_RELAXED);
  for (UINTN first = 0; first < count; first += kMostJobsAtOnce) {
    const UINTN end = count - first < kMostJobsAtOnce ? count : first + kMostJobsAtOnce;
    run_round(job, context, first, end, watch, watch_context);
  }
}

extern "C" void TarnelRunJobs(void (*job)(void* context, UINTN index), void* context,
                              UINTN count) {
  TarnelRunJobsWatched(job, context, count, nullptr, nullptr);
}

extern "C" BOOLEAN TarnelJobStopRequested(void) {
  return ShellGetExecutionBreakFlag() != 0 || __atomic_load_n(&watch_stopped, __ATOMIC_RELAXED)
             ? 1
             : 0;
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

extern "C" const char* TarnelJobsFallback(void) { return nullptr; }
