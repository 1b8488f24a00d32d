// Allocation and write faults for the test binary tarnel-faults, built with
// TARNEL_ALLOCATION_FAULTS: every heap and pool allocation is counted, the one
// numbered by TARNEL_FAIL_ALLOCATION (counting from 1) fails, and at exit
// "allocations=N live=M" is written to the file named by
// TARNEL_ALLOCATION_REPORT (and TARNEL_SIZE_SHIFT makes a file's size seem to
// change, see host_file.h). N counts attempts, the failed one included; M is
// the number of blocks never released. Likewise TARNEL_FAIL_WRITE numbers
// the call that changes a volume which fails, and "writes=W" counts them;
// TARNEL_STOP_WRITE numbers the one before which the process stops dead
// (SIGKILL), as a machine that loses power: nothing after it happens.
//
// The host layer's own blocks (path copies, file handles, directory listings)
// are counted as well: they stand for the pool blocks the firmware's Shell
// takes for the same calls, and the program must survive those running out
// just as it survives its own. Allocations made inside the system C library
// (stdio buffers, opendir) are not, as the firmware has none of them.
#ifdef TARNEL_ALLOCATION_FAULTS

#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include "platform/host/host_file.h"
#include "platform/host/libc.h"

// This file hands out the blocks, so it calls the system's functions.
#undef malloc
#undef calloc
#undef realloc
#undef free
#undef strdup

namespace {

// Each block carries what gave it out, so that a release by the wrong
// function (free of a pool block: a crash in the firmware) stops the run.
enum Kind : uint64_t {
  kHeapBlock = 0x6b6f6c4270616548,  // "HeapBlok"
  kPoolBlock = 0x6b6f6c426c6f6f50,  // "PoolBlok"
  kReleased = 0x64657361656c6552,   // "Released"
};

struct alignas(16) Tag {
  uint64_t kind;
  uint64_t unused;
};

struct Counts {
  unsigned long long allocations;
  unsigned long long live;
  unsigned long long fail_at;  // 0: nothing fails
  unsigned long long writes;   // calls that change a volume
  unsigned long long fail_write_at;
  unsigned long long stop_write_at;
};

Counts counts;

[[noreturn]] void stop(const char* what) {
  fprintf(stderr, "tarnel-faults: %s\n", what);
  abort();
}

bool this_one_fails() { return ++counts.allocations == counts.fail_at; }

void* allocate(size_t size, Kind kind) {
  if (this_one_fails() || size > SIZE_MAX - sizeof(Tag)) return nullptr;
  auto* tag = static_cast<Tag*>(malloc(sizeof(Tag) + size));
  if (tag == nullptr) return nullptr;
  tag->kind = kind;
  ++counts.live;
  return tag + 1;
}

Tag* tag_of(void* block, Kind expected) {
  Tag* tag = static_cast<Tag*>(block) - 1;
  if (tag->kind == kReleased) stop("a block is released twice or used after release");
  if (tag->kind != expected) {
    stop(expected == kHeapBlock ? "free or realloc of a block that is not from the C heap"
                                : "FreePool of a block that is not from the pool");
  }
  return tag;
}

void release(void* block, Kind kind) {
  Tag* tag = tag_of(block, kind);
  tag->kind = kReleased;
  --counts.live;
  free(tag);
}

void write_report() {
  const char* path = getenv("TARNEL_ALLOCATION_REPORT");
  if (path == nullptr) return;
  FILE* out = fopen(path, "w");
  if (out == nullptr) return;
  fprintf(out, "allocations=%llu live=%llu writes=%llu\n", counts.allocations, counts.live,
          counts.writes);
  fclose(out);
}

__attribute__((constructor)) void start_counting() {
  const char* fail_at = getenv("TARNEL_FAIL_ALLOCATION");
  if (fail_at != nullptr) counts.fail_at = strtoull(fail_at, nullptr, 10);
  const char* fail_write_at = getenv("TARNEL_FAIL_WRITE");
  if (fail_write_at != nullptr) counts.fail_write_at = strtoull(fail_write_at, nullptr, 10);
  const char* stop_write_at = getenv("TARNEL_STOP_WRITE");
  if (stop_write_at != nullptr) counts.stop_write_at = strtoull(stop_write_at, nullptr, 10);
  atexit(write_report);
}

}  // namespace

extern "C" void* tarnel_fault_malloc(size_t size) { return allocate(size, kHeapBlock); }

extern "C" void* tarnel_fault_calloc(size_t count, size_t size) {
  size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) {
    (void)this_one_fails();
    return nullptr;
  }
  void* block = allocate(total, kHeapBlock);
  if (block != nullptr) memset(block, 0, total);
  return block;
}

// A failed realloc keeps the old block. As in the firmware's C library, a
// size of 0 still gives a (new) block, which the caller must free.
extern "C" void* tarnel_fault_realloc(void* block, size_t size) {
  if (block == nullptr) return allocate(size, kHeapBlock);
  Tag* tag = tag_of(block, kHeapBlock);
  if (this_one_fails() || size > SIZE_MAX - sizeof(Tag)) return nullptr;
  auto* moved = static_cast<Tag*>(realloc(tag, sizeof(Tag) + size));
  return moved == nullptr ? nullptr : moved + 1;
}

extern "C" void tarnel_fault_free(void* block) {
  if (block != nullptr) release(block, kHeapBlock);
}

extern "C" char* tarnel_fault_strdup(const char* text) {
  const size_t size = strlen(text) + 1;
  auto* copy = static_cast<char*>(allocate(size, kHeapBlock));
  if (copy != nullptr) memcpy(copy, text, size);
  return copy;
}

extern "C" void* tarnel_fault_pool_allocate(size_t size) {
  return allocate(size == 0 ? 1 : size, kPoolBlock);
}

// The firmware refuses to free nothing; the program must not ask it to.
extern "C" void tarnel_fault_pool_free(void* block) {
  if (block == nullptr) stop("FreePool of a null pointer");
  release(block, kPoolBlock);
}

// The k-th call that changes a volume (a create, write, flush, close after writing,
// rename, delete or new directory) fails as a full volume would.
EFI_STATUS host_write_fault() {
  if (++counts.writes == counts.stop_write_at) kill(getpid(), SIGKILL);
  if (counts.writes != counts.fail_write_at) return EFI_SUCCESS;
  return 0x8000000000000000ULL | 11;  // EFI_VOLUME_FULL
}

int64_t host_size_shift(const char* last_component) {
  const char* shift = getenv("TARNEL_SIZE_SHIFT");
  if (shift == nullptr) return 0;
  const char* colon = strrchr(shift, ':');
  if (colon == nullptr) return 0;
  const size_t length = static_cast<size_t>(colon - shift);
  if (strlen(last_component) != length || strncmp(shift, last_component, length) != 0) return 0;
  return strtoll(colon + 1, nullptr, 10);
}

#endif  // TARNEL_ALLOCATION_FAULTS
