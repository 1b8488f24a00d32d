// Jobs run all at once and waited for, where the caller has nothing to do
// meanwhile.
#pragma once

#include "platform/platform.h"

// Runs job(context, i) for every i below count and returns once all have
// ended: on the platform's jobs, or one after another here without memory
// for them.
void run_jobs(void (*job)(void* context, UINTN index), void* context, UINTN count);
