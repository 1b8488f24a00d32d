// The host's jobs: every job started runs on its own thread while the
// caller goes on, a stop reaches every running job for that set only, and
// closing a set joins every job, however early the caller gives up.
#include <gtest/gtest.h>
#include <time.h>

#include "ground/run_jobs.h"
#include "platform/owners.h"

namespace {

constexpr int kJobs = 40;

struct Jobs {
  bool ran[kJobs];
  bool saw_stop[kJobs];
  bool ended[kJobs];  // written last by each job
  bool release;       // the gated jobs may end
};

void pause_briefly() {
  const timespec pause = {0, 100000};
  nanosleep(&pause, nullptr);
}

void wait_for_stop(void* context, UINTN index) {
  auto* jobs = static_cast<Jobs*>(context);
  jobs->ran[index] = true;
  // Bounded, so that jobs that never see the stop fail instead of hanging.
  for (int i = 0; i < 100000 && TarnelJobStopRequested() == 0; ++i) pause_briefly();
  jobs->saw_stop[index] = TarnelJobStopRequested() != 0;
  __atomic_store_n(&jobs->ended[index], true, __ATOMIC_RELEASE);
}

// Ends once the caller releases it, or on a stop.
void gated(void* context, UINTN index) {
  auto* jobs = static_cast<Jobs*>(context);
  jobs->ran[index] = true;
  for (int i = 0; i < 100000 && !__atomic_load_n(&jobs->release, __ATOMIC_ACQUIRE) &&
                  TarnelJobStopRequested() == 0;
       ++i) {
    pause_briefly();
  }
  jobs->saw_stop[index] = TarnelJobStopRequested() != 0;
  __atomic_store_n(&jobs->ended[index], true, __ATOMIC_RELEASE);
}

void quick(void* context, UINTN index) { static_cast<Jobs*>(context)->ran[index] = true; }

TEST(HostJobs, StartedJobsRunWhileTheCallerGoesOnAndEndWhenPolled) {
  Jobs jobs{};
  JobSetPtr set(TarnelJobsOpen(gated, &jobs, 3));
  ASSERT_TRUE(set);
  for (UINTN k = 0; k < 3; ++k) TarnelJobStart(set.get(), k);
  // Started and not ended: the caller's thread is free meanwhile.
  for (UINTN k = 0; k < 3; ++k) EXPECT_EQ(TarnelJobEnded(set.get(), k), 0) << k;
  __atomic_store_n(&jobs.release, true, __ATOMIC_RELEASE);
  for (UINTN k = 0; k < 3; ++k) {
    for (int i = 0; i < 10000 && TarnelJobEnded(set.get(), k) == 0; ++i) TarnelJobsWait(set.get());
    EXPECT_EQ(TarnelJobEnded(set.get(), k), 1) << k;
    EXPECT_TRUE(jobs.ran[k] && !jobs.saw_stop[k]) << k;
  }
  // A slot that ended may be started again.
  jobs.ran[1] = false;
  TarnelJobStart(set.get(), 1);
  for (int i = 0; i < 10000 && TarnelJobEnded(set.get(), 1) == 0; ++i) TarnelJobsWait(set.get());
  EXPECT_TRUE(jobs.ran[1]);
}

TEST(HostJobs, AStopReachesEveryRunningJobAndTheNextSetStartsAfresh) {
  Jobs jobs{};
  {
    JobSetPtr set(TarnelJobsOpen(wait_for_stop, &jobs, kJobs));
    ASSERT_TRUE(set);
    for (UINTN k = 0; k < kJobs; ++k) TarnelJobStart(set.get(), k);
    TarnelJobsStop(set.get());
    for (UINTN k = 0; k < kJobs; ++k) {
      while (TarnelJobEnded(set.get(), k) == 0) TarnelJobsWait(set.get());
      EXPECT_TRUE(jobs.ran[k] && jobs.saw_stop[k]) << k;
    }
  }
  EXPECT_EQ(TarnelJobStopRequested(), 0) << "after the set";
  Jobs after{};
  JobSetPtr set(TarnelJobsOpen(quick, &after, 1));
  ASSERT_TRUE(set);
  TarnelJobStart(set.get(), 0);
  while (TarnelJobEnded(set.get(), 0) == 0) TarnelJobsWait(set.get());
  EXPECT_TRUE(after.ran[0]);
  EXPECT_EQ(TarnelJobStopRequested(), 0);
}

TEST(HostJobs, ACallerThatGivesUpEarlyStillHasEveryJobJoined) {
  Jobs jobs{};
  {
    JobSetPtr set(TarnelJobsOpen(gated, &jobs, kJobs));
    ASSERT_TRUE(set);
    for (UINTN k = 0; k < kJobs; ++k) TarnelJobStart(set.get(), k);
    // Leaves without polling, as a failing read or write does.
  }
  for (int k = 0; k < kJobs; ++k) {
    EXPECT_TRUE(jobs.ran[k]) << k;
    EXPECT_TRUE(__atomic_load_n(&jobs.ended[k], __ATOMIC_ACQUIRE)) << k;
    EXPECT_TRUE(jobs.saw_stop[k]) << k;
  }
  EXPECT_EQ(TarnelJobStopRequested(), 0) << "after the set";
}

// Two streams decoded at once (the parts of one folder) each open jobs:
// the second runs its own at start, and the first keeps its threads.
TEST(HostJobs, WhileASetIsOpenAnotherRunnerRunsItsJobsAtStart) {
  Jobs first{};
  Jobs second{};
  JobRunner running;
  jobs_open(&running, gated, &first, 2);
  ASSERT_TRUE(running.set);
  jobs_start(&running, 0);
  {
    JobRunner inner;
    jobs_open(&inner, quick, &second, 2);
    EXPECT_FALSE(inner.set);
    jobs_start(&inner, 1);
    EXPECT_TRUE(second.ran[1] && jobs_ended(&inner, 1));
  }
  EXPECT_FALSE(jobs_ended(&running, 0));
  __atomic_store_n(&first.release, true, __ATOMIC_RELEASE);
  jobs_join(&running, 0);
  EXPECT_TRUE(first.ran[0] && !first.saw_stop[0]);
}

TEST(HostJobs, RunJobsRunsEveryJob) {
  for (UINTN count : {UINTN{0}, UINTN{1}, UINTN{kJobs}}) {
    Jobs jobs{};
    run_jobs(quick, &jobs, count);
    for (UINTN k = 0; k < kJobs; ++k) EXPECT_EQ(jobs.ran[k], k < count) << count << " " << k;
  }
}

}  // namespace
