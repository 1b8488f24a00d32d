// Jobs on the application processors through the firmware's MP services:
// the boot processor starts each job on an idle processor (StartupThisAP,
// non-blocking with an event) or queues it, looks at the events whenever
// the caller asks, and takes a queued job itself when it would only wait.
// Closing a set waits for every running job, so that no processor runs the
// image's code after it is gone. Without MP services, or once a processor
// would not start, the jobs run on the boot processor, to the same results.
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
bool set_open = false;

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

void give_up_processors(UINTN processor, EFI_STATUS status) {
  snprintf(start_failure, sizeof(start_failure),
           "one processor: processor %llu would not start (status 0x%llx)",
           static_cast<unsigned long long>(processor), static_cast<unsigned long long>(status));
  processors.fallback = start_failure;
  processors.ap_count = 0;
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

enum JobState : UINT8 { kIdle, kQueued, kRunning, kEnded };

}  // namespace

struct TarnelJobSet {
  void (*job)(void*, UINTN);
  void* context;
  UINTN count;
  JobState* states;
  UINTN* queue;  // a ring of the queued jobs, oldest first
  UINTN queue_first;
  UINTN queued;
  ApSlot* slots;
  UINTN slot_count;
  EFI_EVENT timer;
};

namespace {

void push(TarnelJobSet* set, UINTN index) {
  set->queue[(set->queue_first + set->queued++) % set->count] = index;
  set->states[index] = kQueued;
}

UINTN pop(TarnelJobSet* set) {
  const UINTN index = set->queue[set->queue_first];
  set->queue_first = (set->queue_first + 1) % set->count;
  --set->queued;
  return index;
}

void run_here(TarnelJobSet* set, UINTN index) {
  set->states[index] = kRunning;
  set->job(set->context, index);
  set->states[index] = kEnded;
}

bool start_on(TarnelJobSet* set, ApSlot* slot, UINTN index) {
  slot->index = index;
  const EFI_STATUS status = processors.mp->StartupThisAP(processors.mp, run_on_ap,
                                                         slot->processor, slot->done, 0, slot,
                                                         nullptr);
  if (EFI_ERROR(status)) {
    give_up_processors(slot->processor, status);
    return false;
  }
  slot->busy = true;
  set->states[index] = kRunning;
  return true;
}

// Returns how many processors are still busy.
UINTN collect(TarnelJobSet* set) {
  UINTN busy = 0;
  for (UINTN k = 0; k < set->slot_count; ++k) {
    ApSlot& slot = set->slots[k];
    if (slot.busy && BS->CheckEvent(slot.done) == EFI_SUCCESS) {
      slot.busy = false;
      set->states[slot.index] = kEnded;
    }
    if (slot.busy) ++busy;
  }
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return busy;
}

// Moves queued jobs onto idle processors; once none will start, onto the
// boot processor.
void dispatch(TarnelJobSet* set) {
  collect(set);
  for (UINTN k = 0; k < set->slot_count && set->queued != 0 && processors.ap_count != 0; ++k) {
    if (set->slots[k].busy) continue;
    if (!start_on(set, &set->slots[k], set->queue[set->queue_first])) break;
    pop(set);
  }
  while (set->queued != 0 && (set->slot_count == 0 || processors.ap_count == 0))
    run_here(set, pop(set));
}

void watch_break() {
  if (ShellGetExecutionBreakFlag() != 0) __atomic_store_n(&stop_requested, true, __ATOMIC_SEQ_CST);
}

void free_set(TarnelJobSet* set) {
  for (UINTN k = 0; k < set->slot_count; ++k) BS->CloseEvent(set->slots[k].done);
  if (set->timer != nullptr) BS->CloseEvent(set->timer);
  free(set->slots);
  free(set->queue);
  free(set->states);
  free(set);
}

}  // namespace

extern "C" TarnelJobSet* TarnelJobsOpen(void (*job)(void* context, UINTN index), void* context,
                                        UINTN count) {
  if (set_open) return nullptr;
  __atomic_store_n(&stop_requested, false, __ATOMIC_SEQ_CST);
  boot_processor = this_processor_id();
  find_processors();
  auto* set = static_cast<TarnelJobSet*>(calloc(1, sizeof(TarnelJobSet)));
  if (set == nullptr) return nullptr;
  const UINTN size = count == 0 ? 1 : count;
  // A single job runs on the boot processor, as -mmt=1 asks.
  UINTN wanted = count < processors.ap_count ? count : processors.ap_count;
  if (count <= 1) wanted = 0;
  set->states = static_cast<JobState*>(calloc(size, sizeof(JobState)));
  set->queue = static_cast<UINTN*>(calloc(size, sizeof(UINTN)));
  set->slots = static_cast<ApSlot*>(calloc(wanted == 0 ? 1 : wanted, sizeof(ApSlot)));
  if (set->states == nullptr || set->queue == nullptr || set->slots == nullptr) {
    free_set(set);
    return nullptr;
  }
  *set = {job, context, size, set->states, set->queue, 0, 0, set->slots, 0, nullptr};
  for (; set->slot_count < wanted; ++set->slot_count) {
    ApSlot& slot = set->slots[set->slot_count];
    slot = {processors.aps[set->slot_count], nullptr, job, context, 0, false};
    if (EFI_ERROR(BS->CreateEvent(0, 0, nullptr, nullptr, &slot.done))) break;
  }
  if (EFI_ERROR(BS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &set->timer))) set->timer = nullptr;
  set_open = true;
  return set;
}

extern "C" void TarnelJobStart(TarnelJobSet* set, UINTN index) {
  push(set, index);
  dispatch(set);
}

extern "C" BOOLEAN TarnelJobEnded(TarnelJobSet* set, UINTN index) {
  dispatch(set);
  return set->states[index] == kEnded ? 1 : 0;
}

// With every processor busy the boot processor takes a queued job of its
// own rather than only wait (Ctrl-C still reaches the jobs through
// TarnelJobStopRequested).
extern "C" void TarnelJobsWait(TarnelJobSet* set) {
  watch_break();
  dispatch(set);
  if (set->queued != 0) {
    run_here(set, pop(set));
  } else if (collect(set) != 0) {
    pause(set->timer);
  }
}

extern "C" void TarnelJobsStop(TarnelJobSet*) {
  __atomic_store_n(&stop_requested, true, __ATOMIC_SEQ_CST);
}

// Queued jobs are dropped; the running ones are waited for, so that no
// processor runs the image's code after it is gone.
extern "C" void TarnelJobsClose(TarnelJobSet* set) {
  if (set == nullptr) return;
  TarnelJobsStop(set);
  while (set->queued != 0) set->states[pop(set)] = kIdle;
  while (collect(set) != 0) pause(set->timer);
  // The stop was for this set's jobs only.
  __atomic_store_n(&stop_requested, false, __ATOMIC_SEQ_CST);
  free_set(set);
  set_open = false;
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
