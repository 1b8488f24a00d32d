// Jobs on threads: the program stays single-threaded and hands whole pure
// jobs over here, one thread a job started.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

struct JobThread {
  TarnelJobSet* set;
  UINTN index;
  pthread_t thread;
  bool joinable;  // a thread runs or ran the job and is not joined yet
  bool ended;     // written by the job's thread, read atomically
};

constexpr long kWaitNanoseconds = 20 * 1000 * 1000;

bool stop_asked = false;
bool set_open = false;

}  // namespace

struct TarnelJobSet {
  void (*job)(void*, UINTN);
  void* context;
  UINTN count;
  JobThread* threads;
  pthread_mutex_t lock;
  pthread_cond_t ending;
  UINTN unseen_endings;  // since the last wait, under lock
};

namespace {

void note_ending(TarnelJobSet* set) {
  pthread_mutex_lock(&set->lock);
  ++set->unseen_endings;
  pthread_cond_broadcast(&set->ending);
  pthread_mutex_unlock(&set->lock);
}

void* run_job(void* argument) {
  auto* slot = static_cast<JobThread*>(argument);
  TarnelJobSet* set = slot->set;
  set->job(set->context, slot->index);
  __atomic_store_n(&slot->ended, true, __ATOMIC_RELEASE);
  note_ending(set);
  return nullptr;
}

void join(JobThread* slot) {
  if (!slot->joinable) return;
  pthread_join(slot->thread, nullptr);
  slot->joinable = false;
}

}  // namespace

extern "C" TarnelJobSet* TarnelJobsOpen(void (*job)(void* context, UINTN index), void* context,
                                        UINTN count) {
  if (set_open) return nullptr;
  auto* set = static_cast<TarnelJobSet*>(calloc(1, sizeof(TarnelJobSet)));
  if (set == nullptr) return nullptr;
  set->threads = static_cast<JobThread*>(calloc(count == 0 ? 1 : count, sizeof(JobThread)));
  if (set->threads == nullptr) {
    free(set);
    return nullptr;
  }
  set_open = true;
  set->job = job;
  set->context = context;
  set->count = count;
  pthread_mutex_init(&set->lock, nullptr);
  pthread_cond_init(&set->ending, nullptr);
  __atomic_store_n(&stop_asked, false, __ATOMIC_RELAXED);
  return set;
}

// A job that gets no thread runs here, so that every job started runs.
extern "C" void TarnelJobStart(TarnelJobSet* set, UINTN index) {
  JobThread* slot = &set->threads[index];
  join(slot);
  *slot = {set, index, {}, false, false};
  slot->joinable = pthread_create(&slot->thread, nullptr, run_job, slot) == 0;
  if (slot->joinable) return;
  set->job(set->context, index);
  __atomic_store_n(&slot->ended, true, __ATOMIC_RELEASE);
}

extern "C" BOOLEAN TarnelJobEnded(TarnelJobSet* set, UINTN index) {
  return __atomic_load_n(&set->threads[index].ended, __ATOMIC_ACQUIRE) ? 1 : 0;
}

extern "C" void TarnelJobsWait(TarnelJobSet* set) {
  pthread_mutex_lock(&set->lock);
  if (set->unseen_endings == 0) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kWaitNanoseconds;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_nsec -= 1000000000L;
      ++until.tv_sec;
    }
    pthread_cond_timedwait(&set->ending, &set->lock, &until);
  }
  set->unseen_endings = 0;
  pthread_mutex_unlock(&set->lock);
}

extern "C" void TarnelJobsStop(TarnelJobSet*) {
  __atomic_store_n(&stop_asked, true, __ATOMIC_RELAXED);
}

extern "C" void TarnelJobsClose(TarnelJobSet* set) {
  if (set == nullptr) return;
  TarnelJobsStop(set);
  for (UINTN k = 0; k < set->count; ++k) join(&set->threads[k]);
  // The stop was for this set's jobs only.
  __atomic_store_n(&stop_asked, false, __ATOMIC_RELAXED);
  pthread_cond_destroy(&set->ending);
  pthread_mutex_destroy(&set->lock);
  free(set->threads);
  free(set);
  set_open = false;
}

extern "C" BOOLEAN TarnelJobStopRequested(void) {
  return ShellGetExecutionBreakFlag() != 0 || __atomic_load_n(&stop_asked, __ATOMIC_RELAXED)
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
