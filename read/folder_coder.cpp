/*
 * Reads the single coder record of a solid folder, choosing LZMA1 or LZMA2 by its flag byte. A
 * helper for each method returns false for wrong and for missing bytes alike, and
 * read_folder_coder turns that into the caller's message. The folder is written only once the
 * record has passed.
 */
#include "read/folder_coder.h"

#include "format/format.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

// out_props points into the header bytes, so the caller copies them.
bool lzma1_record(HeaderCursor* cursor, const uint8_t** out_props) {
  const uint8_t* method = nullptr;
  uint64_t property_size = 0;
  if (read_bytes(cursor, sizeof(kLzma1MethodId), &method) != 0) return false;
  if (memcmp(method, kLzma1MethodId, sizeof(kLzma1MethodId)) != 0) return false;
  if (read_number(cursor, &property_size) != 0 || property_size != kLzma1PropertySize) return false;
  return read_bytes(cursor, kLzma1PropertySize, out_props) == 0;
}

bool lzma2_record(HeaderCursor* cursor, uint8_t* out_dictionary) {
  uint8_t method = 0;
  uint64_t property_size = 0;
  const uint8_t* dictionary = nullptr;
  if (read_byte(cursor, &method) != 0 || method != kLzma2MethodId) return false;
  if (read_number(cursor, &property_size) != 0 || property_size != kLzma2PropertySize) return false;
  if (read_bytes(cursor, kLzma2PropertySize, &dictionary) != 0) return false;
  if (*dictionary > kLzma2MaxDictionaryByte) return false;
  *out_dictionary = *dictionary;
  return true;
}

}  // namespace

int read_folder_coder(HeaderCursor* cursor, const CoderMessages* messages, SolidFolder* folder) {
  uint8_t flag = 0;
  // A missing flag byte keeps the cursor's own message, unlike the failures further in.
  if (read_byte(cursor, &flag) != 0) return 1;
  if (flag == kLzma1CoderFlag) {
    const uint8_t* props = nullptr;
    if (!lzma1_record(cursor, &props)) return fail(messages->invalid_lzma1);
    folder->method = kMethodLzma1;
    memcpy(folder->coder_props, props, kLzma1PropertySize);
    return 0;
  }
  if (flag == kLzma2CoderFlag) {
    uint8_t dictionary = 0;
    if (!lzma2_record(cursor, &dictionary)) return fail(messages->invalid_lzma2);
    folder->method = kMethodLzma2;
    // LZMA2 uses only the first byte; clearing the rest leaves nothing from earlier contents.
    memset(folder->coder_props, 0, sizeof(folder->coder_props));
    folder->coder_props[0] = dictionary;
    return 0;
  }
  return fail(messages->unsupported);
}
