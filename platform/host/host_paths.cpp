/*
 * Translates between the program's UTF-16 names and the byte strings POSIX calls take, and between
 * errno values and firmware statuses. A name going out is measured, allocated, converted and then
 * given forward slashes; a name coming in is decoded straight into the caller's buffer. Failed
 * system calls pass their errno through one function that picks a status and records the pair, so
 * callers save errno before cleanup that might change it.
 */
#include "platform/host/host_paths.h"

#include <errno.h>

#include "base/text.h"

namespace {

constexpr EFI_STATUS kErrorBit = 0x8000000000000000ULL;
constexpr EFI_STATUS kInvalidParameter = kErrorBit | 2;
constexpr EFI_STATUS kDeviceError = kErrorBit | 7;
constexpr EFI_STATUS kWriteProtected = kErrorBit | 8;
constexpr EFI_STATUS kOutOfResources = kErrorBit | 9;
constexpr EFI_STATUS kVolumeFull = kErrorBit | 11;
constexpr EFI_STATUS kAccessDenied = kErrorBit | 15;

}  // namespace

char* host_path_from_utf16(const CHAR16* name) {
  // The program hands over only names it converted strictly itself.
  const size_t count = utf16_length(name);
  // With no output buffer this pass only measures; the second pass fills the block.
  const Converted needed = utf16_to_utf8(name, count, nullptr, TextMode::replace);
  char* path = static_cast<char*>(malloc(needed.length + 1));
  if (path == nullptr) return nullptr;
  (void)utf16_to_utf8(name, count, path, TextMode::replace);
  for (char* c = path; *c != '\0'; ++c) {
    if (*c == '\\') *c = '/';
  }
  return path;
}

size_t host_name_to_utf16(const char* name, CHAR16* out, size_t capacity) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name);
  const size_t length = strlen(name);
  size_t used = 0;
  for (size_t at = 0; at < length;) {
    const Decoded decoded = utf8_decode(bytes + at, length - at);
    uint16_t units[2];
    size_t count = 1;
    if (decoded.fault == TextFault::none) {
      count = utf16_encode(decoded.code_point, units);
      at += decoded.length;
    } else {
      // As Python's surrogateescape: the program refuses such a name as it
      // refuses a firmware name that holds a lone surrogate.
      units[0] = static_cast<uint16_t>(0xDC00 | bytes[at]);
      // Only the bad byte is consumed, so decoding resumes right after it: 0xE9 becomes 0xDCE9.
      at += 1;
    }
    // The extra 1 reserves the terminator, so the write after the loop needs no check. An empty
    // name never gets here, so capacity must be at least 1.
    if (used + count + 1 > capacity) return 0;
    for (size_t i = 0; i < count; ++i) out[used++] = units[i];
  }
  out[used++] = 0;
  return used;
}

namespace {

EFI_STATUS status_for_errno(int error) {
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

}  // namespace

EFI_STATUS host_status_from_errno(int error) {
  const EFI_STATUS status = status_for_errno(error);
  host_remember_errno(error, status);
  return status;
}
