// The firmware's file systems as Tarnel names them when no Shell does:
// fs0:, fs1:, ... in the order of their device path texts, each with its
// root directory open while Tarnel runs.
#pragma once

#include "platform/uefi/firmware.h"

struct Volume {
  EFI_HANDLE handle;
  EFI_DEVICE_PATH* device_path;  // the firmware's own
  CHAR16* path_text;             // from the pool
  EFI_FILE_PROTOCOL* root;
  CHAR16 root_name[16];  // "fs0:\"
};

// Finds and opens the volumes; the one holding image is where paths
// without a volume lie. False when the firmware lists no file system.
[[nodiscard]] bool open_volumes(EFI_HANDLE image);
void close_volumes();

size_t volume_count();
const Volume* volume_at(size_t number);
// The volume of a name such as "fs1:" (length units, the colon counted;
// any letter case); null when there is none.
const Volume* volume_named(const CHAR16* name, size_t length);
// Where Tarnel was loaded from; null when that is no file system.
const Volume* boot_volume();
