/*
 * Keeps one list of the opened volumes, in which a volume's index is the number in its name.
 * open_volumes collects what opens in a temporary array, name_volumes moves that into the list in
 * sorted order, and the lookups then read the list. Pointers they return lead into it and hold
 * until close_volumes, which closes the roots and empties the list.
 */
#include "platform/uefi/volumes.h"

#include "platform/uefi/volume_names.h"

namespace {

Volume* volumes = nullptr;
size_t count = 0;
// Points into volumes, so it must be cleared when that array is freed.
const Volume* loaded_from = nullptr;

const uint16_t* units_of(const CHAR16* text) { return reinterpret_cast<const uint16_t*>(text); }

// A volume without a device path or whose root does not open (a drive
// without its medium) gets no name.
bool open_volume(EFI_HANDLE handle, Volume* volume) {
  EFI_DEVICE_PATH* device_path = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* file_system = nullptr;
  if (EFI_ERROR(BS->HandleProtocol(handle, &DevicePathProtocol,
                                   reinterpret_cast<void**>(&device_path))) ||
      EFI_ERROR(BS->HandleProtocol(handle, &FileSystemProtocol,
                                   reinterpret_cast<void**>(&file_system)))) {
    return false;
  }
  // From here the text belongs to this function until the Volume takes it; a failed OpenVolume has
  // to free it.
  CHAR16* text = DevicePathToStr(device_path);
  if (text == nullptr) return false;
  EFI_FILE_PROTOCOL* root = nullptr;
  if (EFI_ERROR(file_system->OpenVolume(file_system, &root))) {
    FreePool(text);
    return false;
  }
  *volume = Volume{handle, device_path, text, root, {}};
  return true;
}

// Digits come out lowest first and are written back in reverse: 12 gives '2', '1', then "fs12:\".
// At most eight digits make 13 units with the NUL, which fits root_name.
void write_root_name(size_t number, CHAR16* out) {
  char digits[8];
  size_t used = 0;
  do {
    digits[used++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0 && used < sizeof(digits));
  size_t at = 0;
  out[at++] = u'f';
  out[at++] = u's';
  while (used > 0) out[at++] = static_cast<CHAR16>(digits[--used]);
  out[at++] = u':';
  out[at++] = u'\\';
  out[at] = 0;
}

// device_path is left alone, since the firmware owns it.
void release(Volume* volume) {
  volume->root->Close(volume->root);
  FreePool(volume->path_text);
}

// Takes the found volumes over in the order of their texts and names them;
// false (and all of them closed) when memory runs out.
bool name_volumes(Volume* found, size_t found_count) {
  // The extra byte keeps the request above zero when no volume opened, so an empty list does not
  // look like exhausted memory.
  auto** texts = static_cast<const uint16_t**>(AllocatePool(found_count * sizeof(uint16_t*) + 1));
  auto* order = static_cast<size_t*>(AllocatePool(found_count * sizeof(size_t) + 1));
  volumes = static_cast<Volume*>(AllocatePool(found_count * sizeof(Volume) + 1));
  const bool ok = texts != nullptr && order != nullptr && volumes != nullptr;
  if (ok) {
    for (size_t i = 0; i < found_count; ++i) texts[i] = units_of(found[i].path_text);
    order_by_text(texts, found_count, order);
    for (size_t i = 0; i < found_count; ++i) {
      // The copy takes over the open root and the path text, so found[] must not be released
      // afterwards.
      volumes[i] = found[order[i]];
      write_root_name(i, volumes[i].root_name);
    }
    count = found_count;
  } else {
    for (size_t i = 0; i < found_count; ++i) release(&found[i]);
  }
  if (texts != nullptr) FreePool(texts);
  if (order != nullptr) FreePool(order);
  if (!ok && volumes != nullptr) FreePool(volumes);
  if (!ok) volumes = nullptr;
  return ok;
}

}  // namespace

bool open_volumes(EFI_HANDLE image) {
  UINTN handle_count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(BS->LocateHandleBuffer(ByProtocol, &FileSystemProtocol, nullptr, &handle_count,
                                       &handles))) {
    return false;
  }
  auto* found = static_cast<Volume*>(AllocatePool(handle_count * sizeof(Volume)));
  if (found == nullptr) {
    FreePool(handles);
    return false;
  }
  size_t found_count = 0;
  for (UINTN i = 0; i < handle_count; ++i) {
    // A handle that fails leaves found_count as it is, and the next one reuses the slot.
    if (open_volume(handles[i], &found[found_count])) ++found_count;
  }
  FreePool(handles);
  const bool named = name_volumes(found, found_count);
  // Only the array goes: its volumes were either moved into the list or released by name_volumes.
  FreePool(found);
  if (!named) return false;
  EFI_LOADED_IMAGE* loaded = nullptr;
  if (!EFI_ERROR(
          BS->HandleProtocol(image, &LoadedImageProtocol, reinterpret_cast<void**>(&loaded)))) {
    for (size_t i = 0; i < count; ++i) {
      // Compared with the final array, because sorting has moved the volumes. Without a match
      // boot_volume stays null.
      if (volumes[i].handle == loaded->DeviceHandle) loaded_from = &volumes[i];
    }
  }
  return count != 0;
}

void close_volumes() {
  for (size_t i = 0; i < count; ++i) release(&volumes[i]);
  // Tests the pointer, not count: an empty list still has its one-byte allocation.
  if (volumes != nullptr) FreePool(volumes);
  volumes = nullptr;
  count = 0;
  loaded_from = nullptr;
}

size_t volume_count() { return count; }

const Volume* volume_at(size_t number) { return number < count ? &volumes[number] : nullptr; }

const Volume* volume_named(const CHAR16* name, size_t length) {
  size_t number = 0;
  // A well-formed name can still exceed the list; volume_at then gives null.
  if (!volume_number(units_of(name), length, &number)) return nullptr;
  return volume_at(number);
}

const Volume* boot_volume() { return loaded_from; }
