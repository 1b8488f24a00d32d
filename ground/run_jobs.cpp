#include "ground/run_jobs.h"

#include "platform/owners.h"

void run_jobs(void (*job)(void* context, UINTN index), void* context, UINTN count) {
  JobSetPtr set(TarnelJobsOpen(job, context, count));
  if (!set) {
    for (UINTN i = 0; i < count; ++i) job(context, i);
    return;
  }
  for (UINTN i = 0; i < count; ++i) TarnelJobStart(set.get(), i);
  for (UINTN i = 0; i < count; ++i) {
    while (TarnelJobEnded(set.get(), i) == 0) TarnelJobsWait(set.get());
  }
}
