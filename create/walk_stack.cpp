/*
 * Keeps the open directories of a walk as an array used from its end. Pushing hands a frame's
 * handle, record and strings to the stack, and popping or freeing the stack releases them.
 */
#include "create/walk_stack.h"

#include "ground/last_error.h"

namespace {

constexpr uint64_t kFirstFrameCapacity = 16;

void release_frame(WalkFrame* frame) {
  if (frame->record != nullptr) FreePool(frame->record);
  if (frame->directory != nullptr) (void)ShellCloseFile(&frame->directory);
  free(frame->owned_native_path);
  free(frame->owned_archive_name);
  *frame = WalkFrame{};
}

[[nodiscard]] int make_room(WalkStack* walk) {
  // Made at the first push, so a stack that holds a frame also has its name buffer.
  if (walk->child_name == nullptr) {
    walk->child_name = static_cast<char*>(malloc(kChildNameBufferSize));
    if (walk->child_name == nullptr) return 1;
  }
  if (walk->count < walk->capacity) return 0;
  const uint64_t capacity = walk->capacity == 0 ? kFirstFrameCapacity : 2 * walk->capacity;
  void* grown = realloc(walk->frames, capacity * sizeof(WalkFrame));
  if (grown == nullptr) return 1;
  walk->frames = static_cast<WalkFrame*>(grown);
  walk->capacity = capacity;
  return 0;
}

}  // namespace

int push_frame(WalkStack* walk, const WalkFrame& frame) {
  if (make_room(walk) != 0) {
    // The caller has given the frame up by now, so its resources are released here or not at all.
    WalkFrame orphan = frame;
    release_frame(&orphan);
    return fail("out of memory while collecting directory");
  }
  // make_room may have moved the array: pointers from top_frame are stale after a push.
  walk->frames[walk->count++] = frame;
  return 0;
}

// The stack must not be empty, since a count of 0 would wrap the index.
WalkFrame* top_frame(WalkStack* walk) { return &walk->frames[walk->count - 1]; }

void pop_frame(WalkStack* walk) {
  release_frame(top_frame(walk));
  --walk->count;
}

void free_walk_stack(WalkStack* walk) {
  while (walk->count != 0) pop_frame(walk);
  free(walk->frames);
  free(walk->child_name);
  *walk = WalkStack{};
}
