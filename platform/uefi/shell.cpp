/*
 * Connects the program to the Shell that started it. locate_shell stores the protocol in
 * tarnel_shell, and use_shell_files copies its file calls into tarnel_files, the table the Shell
 * library functions call through. locate_shell must have returned true first, since
 * use_shell_files dereferences tarnel_shell unchecked. ShellName prepares the names passed to
 * those calls.
 */
#include "platform/uefi/shell.h"

#include "platform/uefi/file_services.h"

// Stays null unless both lookups in locate_shell succeed; ShellGetExecutionBreakFlag then looks
// for Ctrl-C among the console's keys.
EFI_SHELL_PROTOCOL* tarnel_shell = nullptr;
FileServices tarnel_files{};

bool locate_shell(EFI_HANDLE image) {
  // A Shell may be resident while something else (a boot loader it ran)
  // started Tarnel: only the Shell gives an image its parameters.
  void* parameters = nullptr;
  // Only the presence of the protocol on this image counts; the parameters themselves are not
  // read.
  if (EFI_ERROR(BS->OpenProtocol(image, &ShellParametersProtocolGuid, &parameters, image, nullptr,
                                 EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return false;
  }
  EFI_GUID guid = EFI_SHELL_PROTOCOL_GUID;
  void* protocol = nullptr;
  const EFI_STATUS status = BS->LocateProtocol(&guid, nullptr, &protocol);
  if (EFI_ERROR(status) || protocol == nullptr) return false;
  tarnel_shell = static_cast<EFI_SHELL_PROTOCOL*>(protocol);
  return true;
}

void use_shell_files() {
  tarnel_files = FileServices{.OpenFileByName = tarnel_shell->OpenFileByName,
                              .CreateFile = tarnel_shell->CreateFile,
                              .GetFileInfo = tarnel_shell->GetFileInfo,
                              .SetFileInfo = tarnel_shell->SetFileInfo,
                              .ReadFile = tarnel_shell->ReadFile,
                              .WriteFile = tarnel_shell->WriteFile,
                              .SetFilePosition = tarnel_shell->SetFilePosition,
                              .FlushFile = tarnel_shell->FlushFile,
                              .CloseFile = tarnel_shell->CloseFile,
                              .DeleteFile = tarnel_shell->DeleteFile,
                              .GetDevicePathFromMap = tarnel_shell->GetDevicePathFromMap,
                              .GetCurDir = tarnel_shell->GetCurDir};
}

ShellName::ShellName(const CHAR16* name) {
  // A null name leaves status_ at its initial EFI_INVALID_PARAMETER.
  if (name == nullptr) return;
  size_t length = 0;
  while (name[length] != 0) ++length;
  text_ = static_cast<CHAR16*>(AllocatePool((length + 1) * sizeof(CHAR16)));
  if (text_ == nullptr) {
    status_ = EFI_OUT_OF_RESOURCES;
    return;
  }
  // Running to length inclusive copies the terminator as well.
  for (size_t i = 0; i <= length; ++i) text_[i] = name[i] == u'/' ? u'\\' : name[i];
  status_ = EFI_SUCCESS;
}

// The pointer from get() dies here, so the object must outlive the call that uses it.
ShellName::~ShellName() {
  if (text_ != nullptr) FreePool(text_);
}
