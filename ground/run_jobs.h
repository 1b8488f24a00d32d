// Jobs on the platform's set where one opens, run at once here where none
// does (no memory, or a set already open), to the same results.
#pragma once

#include "platform/owners.h"

struct JobRunner {
  JobSetPtr set;
  void (*job)(void* context, UINTN index);
  void* context;
};

void jobs_open(JobRunner* runner, void (*job)(void* context, UINTN index), void* context,
               UINTN count);
void jobs_start(JobRunner* runner, UINTN index);
bool jobs_ended(JobRunner* runner, UINTN index);
// A short wait for the next job to end.
void jobs_wait(JobRunner* runner);
void jobs_stop(JobRunner* runner);
// Waits until job index has ended.
void jobs_join(JobRunner* runner, UINTN index);

// Runs job(context, i) for every i below count and returns once all have
// ended.
void run_jobs(void (*job)(void* context, UINTN index), void* context, UINTN count);
