// The password prompt in the firmware: keys from the console input, none of
// them shown.
#include "base/wipe.h"
#include "platform/uefi/firmware.h"
#include "platform/uefi/line_editor.h"

namespace {

void show(const CHAR16* text) {
  if (ST->ConOut != nullptr) ST->ConOut->OutputString(ST->ConOut, const_cast<CHAR16*>(text));
}

// False when the console has no key input.
bool read_quietly(LineEditor* line, bool* typed) {
  line_start(line);
  for (;;) {
    UINTN index = 0;
    if (EFI_ERROR(BS->WaitForEvent(1, &ST->ConIn->WaitForKey, &index))) return false;
    EFI_INPUT_KEY key;
    if (ST->ConIn->ReadKeyStroke(ST->ConIn, &key) != EFI_SUCCESS) continue;
    const LineKey outcome = line_key(line, key.ScanCode, key.UnicodeChar);
    if (outcome == LineKey::done || outcome == LineKey::cleared) {
      *typed = outcome == LineKey::done;
      return true;
    }
  }
}

}  // namespace

extern "C" EFI_STATUS TarnelReadPassword(const CHAR16* prompt, CHAR16* buffer, UINTN capacity,
                                         UINTN* length) {
  *length = 0;
  if (ST->ConIn == nullptr) return EFI_NOT_FOUND;
  auto* line = static_cast<LineEditor*>(malloc(sizeof(LineEditor)));
  if (line == nullptr) return EFI_OUT_OF_RESOURCES;
  // Nobody may be typing for minutes; the watchdog must not reset the
  // machine under the prompt.
  BS->SetWatchdogTimer(0, 0, 0, nullptr);
  show(prompt);
  bool typed = false;
  EFI_STATUS status = read_quietly(line, &typed) ? EFI_SUCCESS : EFI_NOT_FOUND;
  static const CHAR16 kNewLine[] = {u'\r', u'\n', 0};
  show(kNewLine);
  if (status == EFI_SUCCESS && !typed) status = EFI_ABORTED;
  if (status == EFI_SUCCESS && line->length > capacity) status = EFI_BUFFER_TOO_SMALL;
  if (status == EFI_SUCCESS) {
    memcpy(buffer, line->units, line->length * sizeof(CHAR16));
    *length = line->length;
  }
  wipe(line, sizeof(*line));
  free(line);
  return status;
}
