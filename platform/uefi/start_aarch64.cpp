// The AArch64 image's entry, in place of a crt0: gnu-efi's own for AArch64
// carries a PE header of its own that this firmware refuses, so the image is
// laid out by aarch64.lds and made a PE by objcopy, and this entry only
// relocates it and calls efi_main.
//
// Until _relocate returns, no pointer stored in the image is valid: this
// code reaches ImageBase and _DYNAMIC by PC-relative address only (hidden
// symbols, which -fpic addresses without the GOT).
#include "platform/uefi/gnu_efi.h"

extern "C" {

[[gnu::visibility("hidden")]] extern char ImageBase[];
[[gnu::visibility("hidden")]] extern const char _DYNAMIC[];

// libgnuefi: applies every R_AARCH64_RELATIVE of the dynamic section for the
// address the image was loaded at.
EFI_STATUS _relocate(long load_base, const void* dynamic, EFI_HANDLE image,
                     EFI_SYSTEM_TABLE* system_table);
EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table);

// The UEFI calling convention on AArch64 is the AAPCS64 the compiler uses.
EFI_STATUS _start(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table) {
  const EFI_STATUS status =
      _relocate(reinterpret_cast<long>(ImageBase), _DYNAMIC, image, system_table);
  if (EFI_ERROR(status)) return status;
  return efi_main(image, system_table);
}

}  // extern "C"

namespace {

// One base-relocation block that changes nothing. Without a base-relocation
// directory objcopy marks the image "relocations stripped", and the loader
// then refuses to place it anywhere but its link address 0; the real
// relocation is _relocate's.
struct BaseRelocationBlock {
  uint32_t page_rva;
  uint32_t block_size;
  uint16_t entries[2];  // type 0 (IMAGE_REL_BASED_ABSOLUTE): padding
};

[[gnu::used, gnu::section(".reloc")]] const BaseRelocationBlock kNoBaseRelocations = {
    0, sizeof(BaseRelocationBlock), {0, 0}};

}  // namespace
