// The image's entry: the firmware set up, the file services chosen (the
// Shell's, or the firmware's own file systems when no Shell started Tarnel),
// the UTF-16 arguments turned into the UTF-8 argv that main expects, and
// main's result turned into the status the caller sees.
#include "platform/uefi/file_services.h"
#include "platform/uefi/program.h"
#include "platform/uefi/progress_services.h"
#include "platform/uefi/shell.h"
#include "platform/uefi/without_shell.h"

namespace {

// For exit, which ends the image from anywhere.
EFI_HANDLE this_image = nullptr;

EFI_STATUS run_in_shell(EFI_HANDLE image) {
  use_shell_files();
  CHAR16** arguments = nullptr;
  const int argc = static_cast<int>(GetShellArgcArgv(image, &arguments));
  char** argv = utf8_arguments(arguments, argc);
  if (argv == nullptr) {
    printf("%s", kArgumentsOutOfMemory);
    return EFI_ABORTED;
  }
  const int exit_code = main(argc, argv);
  free_arguments(argv, argc);
  return status_of(exit_code);
}

}  // namespace

// The entry calls this after relocation, with the compiler's own convention:
// gnu-efi's crt0 on x86-64 (System V, so not EFIAPI), start_aarch64.cpp on AArch64.
extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table) {
  InitializeLib(image, system_table);
  this_image = image;
  const EFI_STATUS status = locate_shell(image) ? run_in_shell(image) : run_without_shell(image);
  stop_clock();
  return status;
}

extern "C" [[noreturn]] void exit(int status) {
  // Output is written through, so there is nothing to flush first.
  stop_clock();
  BS->Exit(this_image, status_of(status), 0, nullptr);
  for (;;) {
  }
}
