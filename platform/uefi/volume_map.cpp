/*
 * Prints a line for each volume that open_volumes found, piece by piece as the facts are read, so
 * a volume whose file system gives no information still shows its name and device path.
 */
#include "platform/uefi/volume_map.h"

#include "platform/uefi/program.h"
#include "platform/uefi/volumes.h"

namespace {

constexpr UINT64 kMiB = 1024 * 1024;

void print_size(UINT64 bytes) {
  // Division rounds down: 1474560 bytes print as 1 MiB, 524288 as 512 KiB.
  if (bytes >= kMiB) {
    printf("%llu MiB", static_cast<unsigned long long>(bytes / kMiB));
  } else {
    printf("%llu KiB", static_cast<unsigned long long>(bytes / 1024));
  }
}

void print_text(const CHAR16* text) {
  char* copy = utf8_copy(text);
  if (copy != nullptr) printf("%s", copy);
  free(copy);
}

// "fs0:  62 MiB, 54 MiB free, label TARNEL, PciRoot(0)/Pci(0x2,0x0), Tarnel's own"
void print_volume(const Volume* volume) {
  char* name = utf8_copy(volume->root_name);
  if (name == nullptr) return;
  // The name alone, without its root's backslash.
  name[strlen(name) - 1] = 0;
  printf("%s", name);
  free(name);
  EFI_FILE_SYSTEM_INFO* info = LibFileSystemInfo(volume->root);
  if (info != nullptr) {
    printf("  ");
    print_size(info->VolumeSize);
    printf(", ");
    print_size(info->FreeSpace);
    printf(" free");
    if (info->VolumeLabel[0] != 0) printf(", label ");
    print_text(info->VolumeLabel);
    // This record goes back to the pool, while copies from utf8_copy go back with free.
    FreePool(info);
  }
  printf(", ");
  print_text(volume->path_text);
  // Comparing addresses is enough, as both pointers lead into the same array.
  printf(volume == boot_volume() ? ", Tarnel's own\n" : "\n");
}

}  // namespace

void print_volume_map() {
  if (volume_count() == 0) printf("no volumes\n");
  for (size_t i = 0; i < volume_count(); ++i) print_volume(volume_at(i));
}
