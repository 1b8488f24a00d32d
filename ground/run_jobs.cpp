/*
 * An empty set in the JobRunner selects the fallback: jobs_start runs the job on the caller's
 * thread before returning, jobs_ended is then true at once, and waiting or stopping does nothing.
 * Callers use the same sequence either way.
 */
#include "ground/run_jobs.h"

void jobs_open(JobRunner* runner, void (*job)(void* context, UINTN index), void* context,
               UINTN count) {
  runner->set.reset(TarnelJobsOpen(job, context, count));
  runner->job = job;
  runner->context = context;
}

void jobs_start(JobRunner* runner, UINTN index) {
  if (runner->set) {
    TarnelJobStart(runner->set.get(), index);
  } else {
    runner->job(runner->context, index);
  }
}

bool jobs_ended(JobRunner* runner, UINTN index) {
  return !runner->set || TarnelJobEnded(runner->set.get(), index) != 0;
}

void jobs_wait(JobRunner* runner) {
  if (runner->set) TarnelJobsWait(runner->set.get());
}

void jobs_stop(JobRunner* runner) {
  if (runner->set) TarnelJobsStop(runner->set.get());
}

void jobs_join(JobRunner* runner, UINTN index) {
  while (!jobs_ended(runner, index)) jobs_wait(runner);
}

void run_jobs(void (*job)(void* context, UINTN index), void* context, UINTN count) {
  JobRunner runner;
  jobs_open(&runner, job, context, count);
  // All jobs start before the first join, so a set can overlap them; in the fallback they run in
  // index order.
  for (UINTN i = 0; i < count; ++i) jobs_start(&runner, i);
  for (UINTN i = 0; i < count; ++i) jobs_join(&runner, i);
}
