// The host's job runner: every job runs, the watch runs while they do, and a
// watch that says stop reaches every job, for that run only.
#include <gtest/gtest.h>
#include <time.h>

#include "platform/platform.h"

namespace {

struct Jobs {
  bool ran[40];
  bool saw_stop[40];
  int watch_calls;
  int stop_after;  // watch calls; 0: never
};

void wait_for_stop(void* context, UINTN index) {
  auto* jobs = static_cast<Jobs*>(context);
  jobs->ran[index] = true;
  // Bounded, so that a runner that never stops fails instead of hanging.
  for (int i = 0; i < 100000 && TarnelJobStopRequested() == 0; ++i) {
    const timespec pause = {0, 100000};
    nanosleep(&pause, nullptr);
  }
  jobs->saw_stop[index] = TarnelJobStopRequested() != 0;
}

void quick(void* context, UINTN index) { static_cast<Jobs*>(context)->ran[index] = true; }

int watch(void* context) {
  auto* jobs = static_cast<Jobs*>(context);
  ++jobs->watch_calls;
  return jobs->stop_after != 0 && jobs->watch_calls >= jobs->stop_after ? 1 : 0;
}

TEST(HostJobs, AWatchThatSaysStopReachesEveryJobAndTheNextRunStartsAfresh) {
  Jobs jobs{};
  jobs.stop_after = 3;
  TarnelRunJobsWatched(wait_for_stop, &jobs, 40, watch, &jobs);
  EXPECT_GE(jobs.watch_calls, 3);
  for (int k = 0; k < 40; ++k) {
    EXPECT_TRUE(jobs.ran[k]) << k;
    EXPECT_TRUE(jobs.saw_stop[k]) << k;
  }
  Jobs after{};
  TarnelRunJobsWatched(quick, &after, 3, watch, &after);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(after.ran[k]) << k;
  EXPECT_EQ(TarnelJobStopRequested(), 0);
}

TEST(HostJobs, WithoutAWatchEveryJobRuns) {
  for (UINTN count : {UINTN{1}, UINTN{40}}) {
    Jobs jobs{};
    TarnelRunJobs(quick, &jobs, count);
    for (UINTN k = 0; k < count; ++k) EXPECT_TRUE(jobs.ran[k]) << k;
  }
}

}  // namespace
