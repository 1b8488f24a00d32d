// Jobs on the application processors through the firmware's MP services:
// the boot processor starts each job on an idle processor, takes one
// itself when all are busy, watches the user's Ctrl-C and the caller's
// watch between its own jobs, and returns once
// every one has ended, so that no processor runs the image's code after it
// is gone. Without MP services, or once a processor would not start, the
// jobs run one after another on the boot processor, to the same results.
#include "platform/uefi/libc.h"
#include "platform/uefi/mp_services.h"
#include "platform/uefi/shell.h"
#include "platform/uefi/this_processor.h"

namespace {

constexpr UINTN kMostProcessors = 256;
constexpr UINTN kWatchMicroseconds = 10 * 1000;

struct ApSlot {
  UINTN processor;
  EFI_EVENT done;
  void (*job)(void*, UINTN);
  void* context;
  UINTN index;
  bool busy;
};

struct Processors {
  bool looked;
  MpServicesProtocol* mp;
  UINTN aps[kMostProcessors];  // enabled, healthy application processors
  UINTN ap_count;
  const char* fallback;  // set once jobs must stay on the boot processor
};

Processors processors;
char start_failure[96];
// Read by the jobs on every processor; written by the boot processor.
bool stop_requested = false;
UINT64 boot_processor = 0;

VOID EFIAPI run_on_ap(VOID* argument) {
  auto* slot = static_cast<ApSlot*>(argument);
  slot->job(slot->context, slot->index);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void find_processors() {
  if (processors.looked) return;
  processors.looked = true;
  EFI_GUID guid = TARNEL_MP_SERVICES_PROTOCOL_GUID;
  void* protocol = nullptr;
  if (EFI_ERROR(BS->LocateProtocol(&guid, nullptr, &protocol)) || protocol == nullptr) {
    processors.fallback = "one processor: the firmware offers no MP services";
    return;
  }
  auto* mp = static_cast<MpServicesProtocol*>(protocol);
  UINTN self = 0;
  UINTN total = 0;
  UINTN enabled = 0;
  if (EFI_ERROR(mp->WhoAmI(mp, &self)) ||
      EFI_ERROR(mp->GetNumberOfProcessors(mp, &total, &enabled))) {
    processors.fallback = "one processor: the MP services would not count the processors";
    return;
  }
  constexpr UINT32 kUsable = kProcessorEnabled | kProcessorHealthy;
  for (UINTN n = 0; n < total && processors.ap_count < kMostProcessors; ++n) {
    MpProcessorInformation information{};
    if (n == self || EFI_ERROR(mp->GetProcessorInfo(mp, n, &information))) continue;
    if ((information.StatusFlag & (kUsable | kProcessorIsBsp)) != kUsable) continue;
    processors.aps[processors.ap_count++] = n;
  }
  processors.mp = mp;
}

void run_on_boot_processor(void (*job)(void*, UINTN), void* context, UINTN first, UINTN count) {
  for (UINTN i = first; i < count; ++i) job(context, i);
}

void give_up_processors(UINTN processor, EFI_STATUS status) {
  snprintf(start_failure, sizeof(start_failure),
           "one processor: processor %llu would not start (status 0x%llx)",
           static_cast<unsigned long long>(processor), static_cast<unsigned long long>(status));
  processors.fallback = start_failure;
  processors.ap_count = 0;
}

bool start(ApSlot* slot, UINTN index) {
  slot->index = index;
  const EFI_STATUS status = processors.mp->StartupThisAP(processors.mp, run_on_ap,
                                                         slot->processor, slot->done, 0, slot,
                                                         nullptr);
  if (EFI_ERROR(status)) {
    give_up_processors(slot->processor, status);
    return false;
  }
  slot->busy = true;
  return true;
}

// Returns how many slots are still busy.
UINTN collect(ApSlot* slots, UINTN count) {
  UINTN busy = 0;
  for (UINTN k = 0; k < count; ++k) {
    if (slots[k].busy && BS->CheckEvent(slots[k].done) == EFI_SUCCESS) slots[k].busy = false;
    if (slots[k].busy) ++busy;
  }
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return busy;
}

void watch_jobs(int (*watch)(void*), void* watch_context) {
  if (ShellGetExecutionBreakFlag() != 0 || (watch != nullptr && watch(watch_context) != 0))
    __atomic_store_n(&stop_requested, true, __ATOMIC_SEQ_CST);
}

// The boot processor sleeps between looks (Stall would keep it busy, and
// under emulation take host time from the others).
void pause(EFI_EVENT timer) {
  UINTN index = 0;
  constexpr UINT64 kHundredNanoseconds = kWatchMicroseconds * 10;
  if (timer == nullptr || EFI_ERROR(BS->SetTimer(timer, TimerRelative, kHundredNanoseconds)) ||
      EFI_ERROR(BS->WaitForEvent(1, &timer, &index))) {
    BS->Stall(kWatchMicroseconds);
  }
}

// Starts the jobs from next on as slots come free; the rest run on the boot
// processor once a processor would not start.
void run_on_aps(ApSlot* slots, UINTN slot_count, void (*job)(void*, UINTN), void* context,
                UINTN count, int (*watch)(void*), void* watch_context) {
  EFI_EVENT timer = nullptr;
  if (EFI_ERROR(BS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer))) timer = nullptr;
  UINTN next = 0;
  UINTN busy = 0;
  while (next < count || busy != 0) {
    for (UINTN k = 0; k < slot_count && next < count && processors.ap_count != 0; ++k) {
      if (!slots[k].busy && start(&slots[k], next)) ++next;
    }
    // With every processor busy the boot processor takes a job of its own
    // rather than only wait (Ctrl-C still reaches the jobs through
    // TarnelJobStopRequested; the watch resumes after it).
    if (next < count && processors.ap_count != 0) {
      run_on_boot_processor(job, context, next, next + 1);
      ++next;
    }
    watch_jobs(watch, watch_context);
    busy = collect(slots, slot_count);
    if (busy == 0 && processors.ap_count == 0) break;
    if (busy != 0) pause(timer);
  }
  if (timer != nullptr) BS->CloseEvent(timer);
  run_on_boot_processor(job, context, next, count);
}

}  // namespace

extern "C" void TarnelRunJobsWatched(void (*job)(void* context, UINTN index), void* context,
                                     UINTN count, int (*watch)(void* watch_context),
                                     void* watch_context) {
  __atomic_store_n(&stop_requested, false, __ATOMIC_SEQ_CST);
  boot_processor = this_processor_id();
  find_processors();
  ApSlot slots[kMostProcessors];
  UINTN slot_count = 0;
  const UINTN wanted = count < processors.ap_count ? count : processors.ap_count;
  for (; count > 1 && slot_count < wanted; ++slot_count) {
    ApSlot& slot = slots[slot_count];
    slot = {processors.aps[slot_count], nullptr, job, context, 0, false};
    if (EFI_ERROR(BS->CreateEvent(0, 0, nullptr, nullptr, &slot.done))) break;
  }
  if (slot_count == 0) {
    run_on_boot_processor(job, context, 0, count);
  } else {
    run_on_aps(slots, slot_count, job, context, count, watch, watch_context);
  }
  for (UINTN k = 0; k < slot_count; ++k) BS->CloseEvent(slots[k].done);
}

extern "C" void TarnelRunJobs(void (*job)(void* context, UINTN index), void* context,
                              UINTN count) {
  TarnelRunJobsWatched(job, context, count, nullptr, nullptr);
}

extern "C" BOOLEAN TarnelJobStopRequested(void) {
  // Only the boot processor may ask the firmware; the others read its answer
  // (asked once a chunk or so, a good time to renew their translations).
  if (this_processor_id() != boot_processor) {
    renew_address_translations();
  } else if (ShellGetExecutionBreakFlag() != 0) {
    __atomic_store_n(&stop_requested, true, __ATOMIC_SEQ_CST);
  }
  return __atomic_load_n(&stop_requested, __ATOMIC_SEQ_CST) ? 1 : 0;
}

extern "C" UINTN TarnelProcessorCount(void) {
  find_processors();
  return processors.ap_count + 1;  // the boot processor codes too
}

extern "C" const char* TarnelJobsFallback(void) {
  find_processors();
  return processors.fallback;
}
