/*
 * Compares sizes with the platform's largest file and words the refusals. A size equal to the
 * limit passes. The three checks differ in their message and share limit_text for the limit
 * itself.
 */
#include "fs/largest_file.h"

#include "ground/last_error.h"
#include "ground/size_text.h"
#include "platform/platform.h"

namespace {

// "4 GiB - 1 bytes" for FAT's largest file; other limits as they come.
struct LimitText {
  char text[48];
};

LimitText limit_text(uint64_t largest) {
  LimitText out{};
  // Callers get here only after a size has exceeded largest, so the addition cannot wrap. For
  // 4294967295 the sum is a whole 4 GiB and the text becomes "4 GiB - 1 bytes"; a sum shown with a
  // decimal falls back to the plain byte count.
  const SizeText above = size_text(largest + 1);
  // A whole unit ("4 GiB") ends in its B and has no decimal.
  const size_t length = strlen(above.text);
  if (strchr(above.text, '.') == nullptr && above.text[length - 1] == 'B') {
    snprintf(out.text, sizeof(out.text), "%s - 1 bytes", above.text);
  } else {
    snprintf(out.text, sizeof(out.text), "%llu bytes", static_cast<unsigned long long>(largest));
  }
  return out;
}

}  // namespace

int check_fits_in_a_file(const char* name, uint64_t size) {
  const uint64_t largest = TarnelLargestFile();
  if (size <= largest) return 0;
  // The text structs are temporaries that live until the call has returned, so their pointers hold
  // while the message is formatted.
  return fail_format("%s is %s; a FAT file holds at most %s", name, size_text(size).text,
                     limit_text(largest).text);
}

int check_archive_fits(const char* path, uint64_t size) {
  const uint64_t largest = TarnelLargestFile();
  if (size <= largest) return 0;
  return fail_format("archive %s would pass %s, the most a FAT file holds; write it as volumes "
                     "with -v (for example -v4000m)",
                     path, limit_text(largest).text);
}

int check_volume_size_fits(uint64_t volume_size) {
  const uint64_t largest = TarnelLargestFile();
  if (volume_size <= largest) return 0;
  return fail_format("volume size of %s passes %s, the most a FAT file holds",
                     size_text(volume_size).text, limit_text(largest).text);
}
