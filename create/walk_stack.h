// The directory walk's own stack, kept on the heap so that the depth of a
// tree never touches the small firmware stack: one frame per open directory
// of the current path.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct WalkFrame {
  SHELL_FILE_HANDLE directory;  // open for enumeration
  EFI_FILE_INFO* record;        // pool; the enumeration's record buffer
  bool started;                 // ShellFindFirstFile has run
  const char* native_path;      // views: the caller's strings or the owned ones below
  const char* archive_name;
  char* owned_native_path;  // malloc; null at the walk's top level
  char* owned_archive_name;
  bool has_identity;  // the directory's identity, where the platform has one
  uint64_t identity[2];
};

// The most UTF-16 units a child name has in the enumeration's record, its
// 0 unit included.
inline constexpr uint64_t kRecordNameUnits =
    (kFindFileRecordSize - offsetof(EFI_FILE_INFO, FileName)) / sizeof(CHAR16);
// Room for the UTF-8 form of any such name (3 bytes a unit at most) and its NUL.
inline constexpr uint64_t kChildNameBufferSize = 3 * (kRecordNameUnits - 1) + 1;

struct WalkStack {
  WalkFrame* frames;  // malloc
  uint64_t count;
  uint64_t capacity;
  char* child_name;  // malloc, kChildNameBufferSize bytes; the current child's name
};

// Takes over the frame's resources, also on failure (they are released then).
[[nodiscard]] int push_frame(WalkStack* walk, const WalkFrame& frame);
WalkFrame* top_frame(WalkStack* walk);
// Releases the top frame's resources and removes it.
void pop_frame(WalkStack* walk);
// Releases every frame and the stack itself; zeroes the record.
void free_walk_stack(WalkStack* walk);
