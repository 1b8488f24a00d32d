// What the Shell file services share: the protocol and names as the Shell
// must see them.
#pragma once

#include "platform/uefi/firmware.h"

// Finds EFI_SHELL_PROTOCOL; false when the image was not started by a Shell.
[[nodiscard]] bool locate_shell(EFI_HANDLE image);

// A pool copy of a name with every '/' turned into '\': the FAT driver
// refuses '/' inside a name. Check status() before use.
class ShellName {
 public:
  explicit ShellName(const CHAR16* name);
  ShellName(const ShellName&) = delete;
  ShellName& operator=(const ShellName&) = delete;
  ~ShellName();

  // EFI_INVALID_PARAMETER for no name, EFI_OUT_OF_RESOURCES when the pool
  // is exhausted.
  EFI_STATUS status() const { return status_; }
  CHAR16* get() const { return text_; }

 private:
  CHAR16* text_ = nullptr;
  EFI_STATUS status_ = EFI_INVALID_PARAMETER;
};
