#include "platform/host/host_flushes.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr unsigned kFlushThreads = 8;
constexpr unsigned kQueued = 1024;

struct Flushes {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;
  pthread_cond_t done = PTHREAD_COND_INITIALIZER;
  HostFile* queue[kQueued];
  unsigned head;  // the next to take
  unsigned count;
  pthread_t handles[kFlushThreads];
  unsigned threads;
  bool stopping;        // the threads end once the queue is empty
  bool ended_at_exit;  // stop_threads is registered
};

Flushes flushes;

void* flush_files(void*) {
  pthread_mutex_lock(&flushes.lock);
  for (;;) {
    while (flushes.count == 0 && !flushes.stopping) {
      pthread_cond_wait(&flushes.work, &flushes.lock);
    }
    if (flushes.count == 0) break;
    HostFile* file = flushes.queue[flushes.head];
    flushes.head = (flushes.head + 1) % kQueued;
    --flushes.count;
    file->flush = HostFlush::running;
    pthread_mutex_unlock(&flushes.lock);
    const int error = fsync(file->fd) == 0 ? 0 : errno;
    pthread_mutex_lock(&flushes.lock);
    file->flush_error = error;
    file->flush = HostFlush::done;
    pthread_cond_broadcast(&flushes.done);
  }
  pthread_mutex_unlock(&flushes.lock);
  return nullptr;
}

// At exit: every queued flush done, the threads ended and joined, so that
// none outlives the program's own end.
void stop_threads() {
  pthread_mutex_lock(&flushes.lock);
  flushes.stopping = true;
  pthread_cond_broadcast(&flushes.work);
  const unsigned threads = flushes.threads;
  pthread_mutex_unlock(&flushes.lock);
  for (unsigned i = 0; i < threads; ++i) (void)pthread_join(flushes.handles[i], nullptr);
  pthread_mutex_lock(&flushes.lock);
  flushes.threads = 0;
  flushes.stopping = false;
  pthread_mutex_unlock(&flushes.lock);
}

// Under the lock. A thread that cannot start leaves the work to the
// others, or with none to the caller.
void start_threads() {
  if (!flushes.ended_at_exit) {
    if (atexit(stop_threads) != 0) return;
    flushes.ended_at_exit = true;
  }
  while (flushes.threads < kFlushThreads) {
    if (pthread_create(&flushes.handles[flushes.threads], nullptr, flush_files, nullptr) != 0) {
      return;
    }
    ++flushes.threads;
  }
}

// Under the lock; false when it must be done by the caller.
bool queue_fsync(HostFile* file) {
  start_threads();
  if (flushes.threads == 0 || flushes.count == kQueued) return false;
  flushes.queue[(flushes.head + flushes.count) % kQueued] = file;
  ++flushes.count;
  file->flush = HostFlush::queued;
  file->flush_error = 0;
  pthread_cond_signal(&flushes.work);
  return true;
}

// Under the lock.
void wait_for(HostFile* file) {
  while (file->flush == HostFlush::queued || file->flush == HostFlush::running)
    pthread_cond_wait(&flushes.done, &flushes.lock);
}

}  // namespace

// Begun at once: the call only starts the writes, and handing it to a
// thread cost more in switches on a loaded core than it saved. A failed
// writeback is found again by the fsync.
void host_begin_writeback(HostFile* file) {
  (void)sync_file_range(file->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void host_fsync_together(HostFile* const* files, size_t count, int* errors) {
  pthread_mutex_lock(&flushes.lock);
  for (size_t i = 0; i < count; ++i) {
    wait_for(files[i]);
    errors[i] = -1;
    if (queue_fsync(files[i])) continue;
    files[i]->flush = HostFlush::none;
    pthread_mutex_unlock(&flushes.lock);
    errors[i] = fsync(files[i]->fd) == 0 ? 0 : errno;
    pthread_mutex_lock(&flushes.lock);
  }
  for (size_t i = 0; i < count; ++i) {
    if (errors[i] >= 0) continue;
    wait_for(files[i]);
    errors[i] = files[i]->flush_error;
    files[i]->flush = HostFlush::none;
  }
  pthread_mutex_unlock(&flushes.lock);
}

void host_end_flushes(HostFile* file) {
  pthread_mutex_lock(&flushes.lock);
  wait_for(file);
  file->flush = HostFlush::none;
  pthread_mutex_unlock(&flushes.lock);
}
