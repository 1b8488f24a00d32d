#include "platform/uefi/shell.h"

EFI_SHELL_PROTOCOL* tarnel_shell = nullptr;

bool locate_shell() {
  EFI_GUID guid = EFI_SHELL_PROTOCOL_GUID;
  void* protocol = nullptr;
  const EFI_STATUS status = BS->LocateProtocol(&guid, nullptr, &protocol);
  if (EFI_ERROR(status) || protocol == nullptr) return false;
  tarnel_shell = static_cast<EFI_SHELL_PROTOCOL*>(protocol);
  return true;
}

ShellName::ShellName(const CHAR16* name) {
  if (name == nullptr) return;
  size_t length = 0;
  while (name[length] != 0) ++length;
  text_ = static_cast<CHAR16*>(AllocatePool((length + 1) * sizeof(CHAR16)));
  if (text_ == nullptr) {
    status_ = EFI_OUT_OF_RESOURCES;
    return;
  }
  for (size_t i = 0; i <= length; ++i) text_[i] = name[i] == u'/' ? u'\\' : name[i];
  status_ = EFI_SUCCESS;
}

ShellName::~ShellName() {
  if (text_ != nullptr) FreePool(text_);
}
