/*
 * Runs the same strict conversion twice: the first pass, without a buffer, validates and measures,
 * so the second can fill a buffer of that size and its result needs no check.
 */
#include "fs/utf8_path.h"

#include "base/text.h"
#include "ground/last_error.h"
#include "platform/owners.h"

PoolPtr<CHAR16> utf8_path_to_utf16(const char* path) {
  const size_t length = strlen(path);
  const Converted needed = utf8_to_utf16(path, length, nullptr, TextMode::strict);
  if (needed.fault != TextFault::none) {
    set_error("invalid UTF-8 archive path");
    return PoolPtr<CHAR16>();
  }
  // Two bytes per unit and two more for a terminator: "ab" takes 6.
  PoolPtr<CHAR16> units(static_cast<CHAR16*>(AllocatePool(2 * needed.length + 2)));
  if (!units) {
    set_error("out of memory while converting path");
    return units;
  }
  (void)utf8_to_utf16(path, length, units.get(), TextMode::strict);
  return units;
}
