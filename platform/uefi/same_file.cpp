// Identity of two paths in the Shell: both in the form FAT matches names in,
// from the Shell's current directory and mapping.
#include "platform/uefi/file_services.h"
#include "platform/uefi/path_identity.h"
#include "platform/uefi/shell.h"

namespace {

const uint16_t* units_of(const CHAR16* text) { return reinterpret_cast<const uint16_t*>(text); }

// The canonical form in a new pool block, or null.
// Null for a path without a mapping of its own nor a current one, or with
// *failed set when the pool ran out.
uint16_t* canonical_of(const CHAR16* path, bool* failed) {
  const uint16_t* units = units_of(path);
  const size_t own = mapping_length(units);
  const CHAR16* current = nullptr;
  if (own == 0) {
    current = tarnel_files.GetCurDir(nullptr);
  } else {
    CHAR16* mapping = static_cast<CHAR16*>(AllocatePool((own + 1) * sizeof(CHAR16)));
    if (mapping == nullptr) {
      *failed = true;
      return nullptr;
    }
    for (size_t i = 0; i < own; ++i) mapping[i] = path[i];
    mapping[own] = 0;
    current = tarnel_files.GetCurDir(mapping);
    FreePool(mapping);
  }
  size_t length = 0;
  while (units[length] != 0) ++length;
  size_t current_length = 0;
  while (current != nullptr && current[current_length] != 0) ++current_length;
  const size_t capacity = own + length + current_length + 3;
  auto* out = static_cast<uint16_t*>(AllocatePool(capacity * sizeof(uint16_t)));
  if (out == nullptr) {
    *failed = true;
    return nullptr;
  }
  if (canonical_fat_path(units, units_of(current), out, capacity) == 0) {
    FreePool(out);
    return nullptr;
  }
  return out;
}

size_t device_path_size(const EFI_DEVICE_PATH_PROTOCOL* node) {
  size_t size = 0;
  for (;;) {
    const size_t length = node->Length[0] | (node->Length[1] << 8);
    size += length;
    if ((node->Type & 0x7F) == 0x7F && node->SubType == 0xFF) return size;
    if (length < 4) return 0;
    node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
        reinterpret_cast<const uint8_t*>(node) + length);
  }
}

// Two mapping names ("FS0:", "DATA:") of one device.
bool same_device(const uint16_t* left, size_t left_length, const uint16_t* right,
                 size_t right_length) {
  CHAR16 left_map[64];
  CHAR16 right_map[64];
  if (left_length >= 64 || right_length >= 64) return false;
  for (size_t i = 0; i < left_length; ++i) left_map[i] = left[i];
  for (size_t i = 0; i < right_length; ++i) right_map[i] = right[i];
  left_map[left_length] = right_map[right_length] = 0;
  const EFI_DEVICE_PATH_PROTOCOL* a = tarnel_files.GetDevicePathFromMap(left_map);
  const EFI_DEVICE_PATH_PROTOCOL* b = tarnel_files.GetDevicePathFromMap(right_map);
  if (a == nullptr || b == nullptr) return false;
  const size_t size = device_path_size(a);
  return size != 0 && size == device_path_size(b) && memcmp(a, b, size) == 0;
}

bool equal_from(const uint16_t* left, const uint16_t* right) {
  size_t i = 0;
  while (left[i] != 0 && left[i] == right[i]) ++i;
  return left[i] == right[i];
}

}  // namespace

extern "C" EFI_STATUS TarnelSameFile(const CHAR16* left, const CHAR16* right, BOOLEAN* same) {
  *same = 0;
  bool failed = false;
  uint16_t* a = canonical_of(left, &failed);
  uint16_t* b = canonical_of(right, &failed);
  if (a != nullptr && b != nullptr) {
    const size_t a_map = mapping_length(a);
    const size_t b_map = mapping_length(b);
    *same =
        equal_from(a, b) || (equal_from(a + a_map, b + b_map) && same_device(a, a_map, b, b_map));
  }
  if (a != nullptr) FreePool(a);
  if (b != nullptr) FreePool(b);
  return failed ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}
