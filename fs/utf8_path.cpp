#include "fs/utf8_path.h"

#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Reads one sequence at bytes[*position]; false when it is not valid UTF-8.
bool next_code_point(const uint8_t* bytes, size_t length, size_t* position, uint32_t* out) {
  const uint8_t lead = bytes[*position];
  size_t extra = 0;
  uint8_t second_min = 0x80;
  uint8_t second_max = 0xBF;
  uint32_t value = 0;
  if (lead < 0x80) {
    value = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return false;
  }
  if (extra > length - *position - 1) return false;
  for (size_t i = 1; i <= extra; ++i) {
    const uint8_t byte = bytes[*position + i];
    if (!is_continuation(byte)) return false;
    if (i == 1 && (byte < second_min || byte > second_max)) return false;
    value = (value << 6) | (byte & 0x3Fu);
  }
  *position += extra + 1;
  *out = value;
  return true;
}

}  // namespace

CHAR16* utf8_path_to_utf16(const char* path) {
  const size_t length = strlen(path);
  PoolPtr<CHAR16> units(static_cast<CHAR16*>(AllocatePool(2 * length + 2)));
  if (!units) {
    set_error("out of memory while converting path");
    return nullptr;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(path);
  size_t position = 0;
  size_t used = 0;
  while (position < length) {
    uint32_t code_point = 0;
    if (!next_code_point(bytes, length, &position, &code_point)) {
      set_error("invalid UTF-8 archive path");
      return nullptr;
    }
    if (code_point <= 0xFFFF) {
      units.get()[used++] = static_cast<CHAR16>(code_point);
    } else {
      const uint32_t d = code_point - 0x10000;
      units.get()[used++] = static_cast<CHAR16>(0xD800 + (d >> 10));
      units.get()[used++] = static_cast<CHAR16>(0xDC00 + (d & 0x3FF));
    }
  }
  units.get()[used] = 0;
  return units.release();
}
