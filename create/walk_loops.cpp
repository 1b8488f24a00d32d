/*
 * Refuses a directory whose identity matches one already on the walk's stack. Only those ancestors
 * are compared, so one directory reached twice side by side is accepted.
 */
#include "create/walk_loops.h"

#include "ground/last_error.h"
#include "ground/status_words.h"

int check_not_in_walk(const WalkStack& walk, WalkFrame* frame) {
  const EFI_STATUS status = TarnelFileIdentity(frame->directory, frame->identity);
  // The frame keeps has_identity unset, and later checks skip it.
  if (status == EFI_UNSUPPORTED) return 0;
  if (status_failed(status))
    return fail_status(status, "cannot tell which directory %s is", frame->native_path);
  frame->has_identity = true;
  // The frame must not be on the stack yet, or it would match itself.
  for (uint64_t i = 0; i < walk.count; ++i) {
    const WalkFrame& ancestor = walk.frames[i];
    if (!ancestor.has_identity || ancestor.identity[0] != frame->identity[0] ||
        ancestor.identity[1] != frame->identity[1]) {
      continue;
    }
    return fail_format("directory link leads back into the walk: %s is %s", frame->native_path,
                       ancestor.native_path);
  }
  return 0;
}
