#include "platform/uefi/without_shell.h"

#include "platform/uefi/command_line.h"
#include "platform/uefi/command_lines.h"
#include "platform/uefi/file_services.h"
#include "platform/uefi/line_editor.h"
#include "platform/uefi/program.h"
#include "platform/uefi/volumes.h"

namespace {

constexpr CHAR16 kRubOut[] = {u'\b', u' ', u'\b', 0};
constexpr CHAR16 kNewLine[] = {u'\r', u'\n', 0};

void show(const CHAR16* text) {
  if (ST->ConOut != nullptr) ST->ConOut->OutputString(ST->ConOut, const_cast<CHAR16*>(text));
}

void echo(const LineEditor& line) {
  const uint16_t last = line.units[line.length - 1];
  // A pair shows once its second half is there.
  if (last >= 0xD800 && last <= 0xDBFF) return;
  CHAR16 text[3] = {0, 0, 0};
  if (last >= 0xDC00 && last <= 0xDFFF && line.length >= 2) {
    text[0] = line.units[line.length - 2];
    text[1] = last;
  } else {
    text[0] = last;
  }
  show(text);
}

// False when the console has no key input.
bool read_line(LineEditor* line) {
  line_start(line);
  if (ST->ConIn == nullptr) return false;
  for (;;) {
    UINTN index = 0;
    if (EFI_ERROR(BS->WaitForEvent(1, &ST->ConIn->WaitForKey, &index))) return false;
    EFI_INPUT_KEY key;
    if (ST->ConIn->ReadKeyStroke(ST->ConIn, &key) != EFI_SUCCESS) continue;
    switch (line_key(line, key.ScanCode, key.UnicodeChar)) {
      case LineKey::none:
        break;
      case LineKey::added:
        echo(*line);
        break;
      case LineKey::erased:
        show(kRubOut);
        break;
      case LineKey::done:
      case LineKey::cleared:
        show(kNewLine);
        return true;
    }
  }
}

EFI_STATUS run_prompt() {
  tarnel_prompt_banner();
  auto* line = static_cast<LineEditor*>(malloc(sizeof(LineEditor)));
  if (line == nullptr) {
    printf("Tarnel: out of memory for the prompt\n");
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = EFI_SUCCESS;
  for (;;) {
    // Nobody may be typing for minutes; the firmware's watchdog must not
    // reset the machine under the prompt.
    BS->SetWatchdogTimer(0, 0, 0, nullptr);
    printf("Tarnel> ");
    if (!read_line(line)) break;
    if (run_command_line(line->units, line->length, true, &status) == LineOutcome::leave) {
      status = EFI_SUCCESS;
      break;
    }
  }
  free(line);
  return status;
}

}  // namespace

EFI_STATUS run_without_shell(EFI_HANDLE image) {
  // With no file system at all, map says so and every path is not found.
  (void)open_volumes(image);
  use_volume_files();
  EFI_LOADED_IMAGE* loaded = nullptr;
  size_t count = 0;
  if (!EFI_ERROR(
          BS->HandleProtocol(image, &LoadedImageProtocol, reinterpret_cast<void**>(&loaded)))) {
    count = load_options_text(loaded->LoadOptions, loaded->LoadOptionsSize);
  }
  EFI_STATUS status = EFI_SUCCESS;
  LineOutcome outcome = LineOutcome::empty;
  if (count > 0) {
    // The text need not be aligned where the firmware put it.
    auto* units = static_cast<uint16_t*>(malloc(count * sizeof(uint16_t)));
    if (units == nullptr) {
      printf("%s", kLineOutOfMemory);
      close_volumes();
      return EFI_OUT_OF_RESOURCES;
    }
    memcpy(units, loaded->LoadOptions, count * sizeof(uint16_t));
    outcome = run_command_line(units, count, false, &status);
    free(units);
  }
  if (outcome == LineOutcome::empty) status = run_prompt();
  close_volumes();
  return status;
}
