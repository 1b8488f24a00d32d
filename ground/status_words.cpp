/*
 * Turns a status into words and joins them to a caller's message. status_text() prefers the
 * platform's own words and falls back to status_words() with the number; fail_status() records the
 * result through the last-error record.
 */
#include "ground/status_words.h"

#include "ground/last_error.h"

const char* status_words(EFI_STATUS status) {
  if (!status_failed(status)) return "success";
  // Drops the top bit that marks an error, so 0x800000000000000e is matched as 14.
  switch (status & ~0x8000000000000000ULL) {
    case 1:
      return "load error";
    case 2:
      return "invalid name or parameter";
    case 3:
      return "not supported";
    case 4:
      return "bad buffer size";
    case 5:
      return "buffer too small";
    case 6:
      return "not ready";
    case 7:
      return "device error";
    case 8:
      return "the volume is write-protected";
    case 9:
      return "out of resources";
    case 10:
      return "the volume is corrupted";
    case 11:
      return "the volume is full";
    case 12:
      return "no media";
    case 13:
      return "the media changed";
    case 14:
      return "not found";
    case 15:
      return "access denied";
    case 18:
      return "timeout";
    case 21:
      return "aborted";
    default:
      return "error";
  }
}

const char* status_text(EFI_STATUS status) {
  const char* own = TarnelErrorWords(status);
  if (own != nullptr) return own;
  // The next call that reaches this buffer overwrites it, so use or copy the text first.
  static char text[64];
  snprintf(text, sizeof(text), "%s (0x%llx)", status_words(status),
           static_cast<unsigned long long>(status));
  return text;
}

// Works in two steps: the formatted message goes into the record, then is read back without its
// prefix and recorded again with the status text after it.
int fail_status(EFI_STATUS status, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  set_error_list(format, arguments);
  va_end(arguments);
  // The message recorded so far is copied before the record is replaced.
  return fail_format("%s: %s", last_error_text() + sizeof(kProgramPrefix) - 1,
                     status_text(status));
}
