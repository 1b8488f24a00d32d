/*
 * Takes one command line from text to status. run_command_line allocates the buffers and cuts the
 * line, run_words drops a leading program name and handles the prompt's own words, and run_program
 * passes the rest on as a UTF-8 argv. The words point into the storage block, so both buffers must
 * outlive the command.
 */
#include "platform/uefi/command_lines.h"

#include "platform/uefi/command_line.h"
#include "platform/uefi/path_identity.h"
#include "platform/uefi/program.h"
#include "platform/uefi/progress_services.h"
#include "platform/uefi/volume_map.h"
#include "platform/uefi/volumes.h"

namespace {

// Only argument is folded, so word must be lower case. The first difference ends the loop, which
// keeps it inside the shorter string.
bool is_word(const char* argument, const char* word) {
  for (size_t i = 0;; ++i) {
    const char unit = argument[i] >= 'A' && argument[i] <= 'Z' ? argument[i] + 0x20 : argument[i];
    if (unit != word[i]) return false;
    if (unit == 0) return true;
  }
}

void print_help() {
  char name[] = "Tarnel";
  char* argv[] = {name, nullptr};
  (void)tarnel_prompt_command(1, argv);
  printf("At this prompt (\"Tarnel\" before a command may be left out):\n");
  printf("  map     the volumes, with their sizes\n");
  printf("  help    these lines\n");
  printf("  exit    back to the boot manager\n");
  printf("  reset   restart the machine\n");
  printf("A path without a volume is on Tarnel's own.\n");
}

// "no volume fs5: ..." for the first path that names a volume there is none
// of; true when every one is there.
bool volumes_present(char** argv, int argc, const uint16_t* const* words) {
  // argv has the program's name in front, so argv[i] and words[i - 1] are the same word. Starting
  // at 2 passes over the command itself, words[0].
  for (int i = 2; i < argc; ++i) {
    const size_t mapping = mapping_length(words[i - 1]);
    if (mapping == 0 || volume_named(words[i - 1], mapping) != nullptr) continue;
    char* colon = strchr(argv[i], ':');
    // Cuts the copy after the colon so that the message shows the volume alone: "fs5:\a.txt"
    // becomes "fs5:". The caller only frees argv after this.
    if (colon != nullptr) colon[1] = 0;
    printf("no volume %s (map lists the volumes)\n", argv[i]);
    return false;
  }
  return true;
}

EFI_STATUS run_program(uint16_t** words, size_t count, bool typed) {
  static const CHAR16 kName[] = {u'T', u'a', u'r', u'n', u'e', u'l', 0};
  auto** arguments = static_cast<const CHAR16**>(calloc(count + 1, sizeof(CHAR16*)));
  const int argc = static_cast<int>(count + 1);
  char** argv = nullptr;
  if (arguments != nullptr) {
    arguments[0] = kName;
    for (size_t i = 0; i < count; ++i) arguments[i + 1] = words[i];
    argv = utf8_arguments(arguments, argc);
    // argv holds copies of its own, so the array of pointers can go whether or not the conversion
    // worked.
    free(arguments);
  }
  if (argv == nullptr) {
    printf("%s", kArgumentsOutOfMemory);
    return EFI_OUT_OF_RESOURCES;
  }
  // This status stands when a volume is missing, since no command runs then.
  EFI_STATUS status = EFI_ABORTED;
  if (volumes_present(argv, argc, words)) {
    // The firmware arms it for five minutes when it starts a boot entry; a
    // long command must not be cut short by a reset.
    BS->SetWatchdogTimer(0, 0, 0, nullptr);
    // A break stays set once seen, so one left from an earlier command would stop this one as
    // well.
    clear_execution_break();
    status = status_of(typed ? tarnel_prompt_command(argc, argv) : main(argc, argv));
  }
  free_arguments(argv, argc);
  return status;
}

LineOutcome run_words(uint16_t** words, size_t count, bool typed, EFI_STATUS* status) {
  // The name may be left out, so both forms run alike; the name alone leaves no words and counts
  // as an empty line.
  if (count > 0 && is_program_word(words[0])) {
    ++words;
    --count;
  }
  *status = EFI_SUCCESS;
  if (count == 0) return LineOutcome::empty;
  char* first = utf8_copy(words[0]);
  if (first == nullptr) {
    *status = EFI_OUT_OF_RESOURCES;
    return LineOutcome::ran;
  }
  // The prompt's own words count only when they stand alone: "map x" goes to the program instead.
  const bool only = count == 1;
  LineOutcome outcome = LineOutcome::ran;
  if (only && is_word(first, "map")) {
    print_volume_map();
  } else if (only && is_word(first, "help")) {
    print_help();
  } else if (only && is_word(first, "exit")) {
    outcome = LineOutcome::leave;
  } else if (only && is_word(first, "reset")) {
    // ResetSystem does not return, so the volumes have to be closed before it.
    close_volumes();
    RT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  } else {
    *status = run_program(words, count, typed);
  }
  free(first);
  return outcome;
}

}  // namespace

LineOutcome run_command_line(const uint16_t* units, size_t count, bool typed, EFI_STATUS* status) {
  auto* storage = static_cast<uint16_t*>(malloc(word_storage_units(count) * sizeof(uint16_t)));
  auto** words = static_cast<uint16_t**>(malloc(word_slots(count) * sizeof(uint16_t*)));
  LineOutcome outcome = LineOutcome::ran;
  if (storage == nullptr || words == nullptr) {
    printf("%s", kLineOutOfMemory);
    *status = EFI_OUT_OF_RESOURCES;
  } else {
    outcome = run_words(words, split_words(units, count, storage, words), typed, status);
  }
  // free accepts null, so this also serves when just one of the two allocations failed.
  free(storage);
  free(words);
  return outcome;
}
