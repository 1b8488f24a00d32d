#include "platform/host/host_paths.h"

#include <errno.h>

namespace {

constexpr EFI_STATUS kErrorBit = 0x8000000000000000ULL;
constexpr EFI_STATUS kInvalidParameter = kErrorBit | 2;
constexpr EFI_STATUS kDeviceError = kErrorBit | 7;
constexpr EFI_STATUS kWriteProtected = kErrorBit | 8;
constexpr EFI_STATUS kOutOfResources = kErrorBit | 9;
constexpr EFI_STATUS kVolumeFull = kErrorBit | 11;
constexpr EFI_STATUS kAccessDenied = kErrorBit | 15;

// One code point from UTF-16, a lone surrogate taken as it is.
UINT32 next_code_point(const CHAR16** cursor) {
  const CHAR16* s = *cursor;
  UINT32 unit = *s++;
  if (unit >= 0xD800 && unit < 0xDC00 && *s >= 0xDC00 && *s < 0xE000) {
    unit = 0x10000 + ((unit - 0xD800) << 10) + (*s++ - 0xDC00);
  }
  *cursor = s;
  return unit;
}

size_t utf8_length_of(UINT32 code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

}  // namespace

char* host_append_utf8(char* out, UINT32 code_point) {
  const size_t length = utf8_length_of(code_point);
  static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t i = length; i-- > 1;) {
    out[i] = static_cast<char>(0x80 | (code_point & 0x3F));
    code_point >>= 6;
  }
  out[0] = static_cast<char>(length == 1 ? code_point : (kLead[length] | code_point));
  return out + length;
}

char* host_path_from_utf16(const CHAR16* name) {
  size_t units = 0;
  while (name[units] != 0) ++units;
  char* path = static_cast<char*>(malloc(3 * units + 1));
  if (path == nullptr) return nullptr;
  char* out = path;
  for (const CHAR16* cursor = name; *cursor != 0;) {
    const UINT32 code_point = next_code_point(&cursor);
    out = host_append_utf8(out, code_point == '\\' ? '/' : code_point);
  }
  *out = '\0';
  return path;
}

size_t host_name_to_utf16(const char* name, CHAR16* out, size_t capacity) {
  size_t used = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  while (*s != 0) {
    UINT32 code_point = *s;
    size_t length = 1;
    if (*s >= 0xF0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80) {
      code_point = (*s & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
      length = 4;
    } else if (*s >= 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
      code_point = (*s & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
      length = 3;
    } else if (*s >= 0xC0 && (s[1] & 0xC0) == 0x80) {
      code_point = (*s & 0x1Fu) << 6 | (s[1] & 0x3Fu);
      length = 2;
    }
    s += length;
    const size_t units = code_point >= 0x10000 ? 2 : 1;
    if (used + units + 1 > capacity) return 0;
    if (units == 2) {
      out[used++] = static_cast<CHAR16>(0xD800 + ((code_point - 0x10000) >> 10));
      out[used++] = static_cast<CHAR16>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    } else {
      out[used++] = static_cast<CHAR16>(code_point);
    }
  }
  if (used + 1 > capacity) return 0;
  out[used++] = 0;
  return used;
}

EFI_STATUS host_status_from_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return EFI_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return kAccessDenied;
    case EROFS:
      return kWriteProtected;
    case ENOSPC:
      return kVolumeFull;
    case ENOMEM:
      return kOutOfResources;
    case ENAMETOOLONG:
    case EINVAL:
      return kInvalidParameter;
    default:
      return kDeviceError;
  }
}
