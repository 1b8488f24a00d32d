// The image's entry: the firmware and Shell set up, the UTF-16 arguments
// turned into the UTF-8 argv that main expects, and main's result turned
// into the status the Shell reports.
#include "ground/text.h"
#include "platform/uefi/clock.h"
#include "platform/uefi/shell.h"

int main(int argc, char** argv);

namespace {

// For exit, which ends the image from anywhere.
EFI_HANDLE this_image = nullptr;

// main's status is 7zz's (0 success, 1 warning, 2 fatal, 7 command line,
// 8 out of memory, 255 interrupted); the Shell keeps its own words for them.
EFI_STATUS status_of(int exit_code) {
  switch (exit_code) {
    case 0:
    case 1:
      return EFI_SUCCESS;
    case 7:
      return EFI_INVALID_PARAMETER;
    case 8:
      return EFI_OUT_OF_RESOURCES;
    default:
      return EFI_ABORTED;
  }
}

// An unpaired surrogate becomes U+FFFD: the path it names is then not found,
// and the failure line shows where it stood.
char* utf8_copy(const CHAR16* argument) {
  const size_t count = utf16_length(argument);
  const Converted needed = utf16_to_utf8(argument, count, nullptr, TextMode::replace);
  char* copy = static_cast<char*>(malloc(needed.length + 1));
  if (copy != nullptr) (void)utf16_to_utf8(argument, count, copy, TextMode::replace);
  return copy;
}

void free_arguments(char** argv, int argc) {
  for (int i = 0; i < argc; ++i) free(argv[i]);
  free(argv);
}

// A null-terminated array of argc copies, or null when memory runs out.
char** utf8_arguments(CHAR16** arguments, int argc) {
  auto** argv = static_cast<char**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
  if (argv == nullptr) return nullptr;
  for (int i = 0; i < argc; ++i) {
    argv[i] = utf8_copy(arguments[i]);
    if (argv[i] == nullptr) {
      free_arguments(argv, i);
      return nullptr;
    }
  }
  return argv;
}

}  // namespace

// The entry calls this after relocation, with the compiler's own convention:
// gnu-efi's crt0 on x86-64 (System V, so not EFIAPI), start_aarch64.cpp on AArch64.
extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table) {
  InitializeLib(image, system_table);
  this_image = image;
  if (!locate_shell()) {
    printf("Tarnel needs the UEFI Shell: start it from the Shell prompt\n");
    return EFI_ABORTED;
  }
  CHAR16** arguments = nullptr;
  const int argc = static_cast<int>(GetShellArgcArgv(image, &arguments));
  char** argv = utf8_arguments(arguments, argc);
  if (argv == nullptr) {
    printf("Tarnel: out of memory for the arguments\n");
    return EFI_ABORTED;
  }
  const int exit_code = main(argc, argv);
  stop_clock();
  free_arguments(argv, argc);
  return status_of(exit_code);
}

extern "C" [[noreturn]] void exit(int status) {
  // Output is written through, so there is nothing to flush first.
  stop_clock();
  BS->Exit(this_image, status_of(status), 0, nullptr);
  for (;;) {
  }
}
