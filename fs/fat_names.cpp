/*
 * Refuses member names and output paths that the firmware's volumes would not take. Lengths are
 * counted in UTF-16 units straight from the UTF-8 bytes, without converting or allocating. One
 * check walks a name component by component, the other adds up a whole output path; both report
 * through fail_member, which escapes the name before it goes into the message.
 */
#include "fs/fat_names.h"

#include "fs/separators.h"
#include "ground/escaped_text.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr size_t kShownName = 64;

// FAT's long names take every other character but these and separators.
bool fat_refuses(unsigned char c) {
  return c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' ||
         c == '|';
}

// UTF-16 units of UTF-8 text: one per sequence, two for a 4-byte one.
size_t utf16_units(const char* text, size_t length) {
  size_t units = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes (10xxxxxx) add nothing, and a lead byte from 0xF0 up adds a surrogate
    // pair: a 1-byte, a 2-byte and a 4-byte sequence are 7 bytes but 4 units.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

int fail_member(const char* name, const char* why) {
  char shown[kShownName];
  escape_into(shown, sizeof(shown), name);
  return fail_format("archive member %s %s", shown, why);
}

}  // namespace

int check_fat_member_name(const char* name) {
  const char* component = name;
  for (const char* p = name;; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c != '\0' && !is_path_separator(static_cast<char>(c))) {
      if (!fat_refuses(c)) continue;
      char why[64];
      if (c < 0x20) {
        snprintf(why, sizeof(why), "holds a character FAT refuses (\\x%02X)", c);
      } else {
        snprintf(why, sizeof(why), "holds a character FAT refuses (%c)", c);
      }
      return fail_member(name, why);
    }
    // Reached at each separator and at the terminator, so the last component is measured before
    // the loop returns.
    if (utf16_units(component, static_cast<size_t>(p - component)) > kFatLongestName)
      return fail_member(name, "has a name longer than FAT's 255 characters");
    if (c == '\0') return 0;
    component = p + 1;
  }
}

int check_firmware_path_length(const char* output_directory, const char* name) {
  // Only what follows the last colon counts: "fs0:\out" with "a.txt" gives 4 + 1 + 5 = 10 units.
  const char* below = output_directory;
  for (const char* p = output_directory; *p != '\0'; ++p) {
    if (*p == ':') below = p + 1;
  }
  const size_t directory_length = strlen(below);
  const bool separated = directory_length > 0 && is_path_separator(below[directory_length - 1]);
  const size_t units = utf16_units(below, directory_length) + (separated ? 0 : 1) +
                       utf16_units(name, strlen(name));
  if (units <= kFirmwareLongestPath) return 0;
  char why[96];
  snprintf(why, sizeof(why), "has an output path longer than the firmware takes (%llu of %llu)",
           static_cast<unsigned long long>(units),
           static_cast<unsigned long long>(kFirmwareLongestPath));
  return fail_member(name, why);
}
