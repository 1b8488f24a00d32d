/*
 * Turns argv into one CommandRequest. The word after the program's name picks the command or
 * stands alone; sort_words then feeds the switches to take_switch and gathers the other words at
 * the front of argv, and shape_fits deals those out as archive, output directory and operands.
 * Nothing is printed here: bad input comes back as a request of kind usage. The request keeps
 * pointers to the words and into the reordered argv, so argv must outlive it and stay as it is.
 */
#include "app/command_line.h"

#include "app/volume_switch.h"
#include "commands/create_switches.h"
#include "platform/platform.h"

namespace {

bool is(const char* argument, const char* word) { return strcmp(argument, word) == 0; }

// Starts from an empty record, so nothing taken before the error survives. A null unknown_switch
// stands for a misfit of the words as a whole, and the usage text then comes without a message.
CommandRequest usage_error(const char* unknown_switch) {
  CommandRequest request{};
  request.kind = CommandKind::usage;
  request.unknown_switch = unknown_switch;
  return request;
}

// The words that stand alone.
bool lone_word(const char* word, CommandRequest* request) {
  if (is(word, "-v") || is(word, "--version")) {
    request->kind = CommandKind::version;
  } else if (is(word, "-t")) {
    request->kind = CommandKind::self_test;
  } else if (is(word, "-h") || is(word, "--help")) {
    request->kind = CommandKind::help;
  } else {
    return false;
  }
  return true;
}

bool command_word(const char* word, CommandKind* kind) {
  static const struct {
    const char* word;
    CommandKind kind;
  } kWords[] = {{"a", CommandKind::create},      {"x", CommandKind::extract},
                {"e", CommandKind::extract_flat}, {"t", CommandKind::test},
                {"l", CommandKind::list}};
  for (const auto& entry : kWords) {
    if (is(word, entry.word)) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

enum class Switch { taken, help, unknown };

Switch take_switch(char* word, CommandRequest* request) {
  if (word[1] == 'o' && word[2] != '\0') {
    request->output_directory = word + 2;
  } else if (word[1] == 'p') {
    // A bare -p asks, as an archive that needs a password does anyway.
    request->password = word[2] != '\0' ? word + 2 : nullptr;
    // Both fields are set each time, so the later of two -p switches counts: -pabc -p asks, -p
    // -pabc does not.
    request->ask_password = word[2] == '\0';
  } else if (is(word, "-aoa")) {
    request->existing = ExistingFiles::replace;
  } else if (is(word, "-aos")) {
    request->existing = ExistingFiles::skip;
  } else if (is(word, "-mtm=off")) {
    request->store_times = false;
  } else if (is(word, "-mtr=off")) {
    request->store_attributes = false;
  } else if (is(word, "-slt")) {
    request->technical_listing = true;
  } else if (is(word, "-mtm=on") || is(word, "-mtr=on") || is(word, "-y")) {
  } else if (is_volume_switch(word)) {
    request->volume_switch = word;
  } else if (is_create_switch(word)) {
    if (parse_create_switch(word, &request->create) != 0) return Switch::unknown;
  } else if (is(word, "-h") || is(word, "--help")) {
    return Switch::help;
  } else {
    return Switch::unknown;
  }
  return Switch::taken;
}

// Moves argv[from] down to argv[to], the words between one place up: argv
// stays a reordering of what the platform layer handed over (and frees).
void move_down(char** argv, int from, int to) {
  // With from 4 and to 2, the words at 2 and 3 go to 3 and 4 and the old word 4 lands at 2. Equal
  // indexes change nothing.
  char* word = argv[from];
  for (int i = from; i > to; --i) argv[i] = argv[i - 1];
  argv[to] = word;
}

// The positional words in place at the front of argv (the switches behind
// them), their count returned. A switch that is not one makes a usage error.
bool sort_words(int argc, char** argv, CommandRequest* request, int* positional) {
  bool switches = true;
  int kept = 0;
  for (int i = 2; i < argc; ++i) {
    char* word = argv[i];
    // Only the first -- is dropped: after it, a second -- or a word such as -x is positional.
    if (switches && is(word, "--")) {
      switches = false;
      continue;
    }
    // A lone - has nothing behind the dash and counts as a positional word.
    if (switches && word[0] == '-' && word[1] != '\0') {
      const Switch taken = take_switch(word, request);
      // Help ends the scan at once, so an unknown switch further on is not reported.
      if (taken == Switch::help) {
        request->kind = CommandKind::help;
        return false;
      }
      if (taken == Switch::unknown) {
        *request = usage_error(word);
        return false;
      }
      continue;
    }
    // The words pushed up stay at or below i, so the loop meets none of them twice. For x -y a.7z
    // -aos out, the words from argv[2] end as a.7z out -y -aos, with kept at 2.
    move_down(argv, i, 2 + kept++);
  }
  *positional = kept;
  return true;
}

// What each command takes besides its switches.
bool shape_fits(CommandRequest* request, char** words, int count) {
  const CommandKind kind = request->kind;
  const bool extracts = kind == CommandKind::extract || kind == CommandKind::extract_flat;
  if (count < 1) return false;
  request->archive = words[0];
  int next = 1;
  if (extracts && request->output_directory == nullptr) {
    // Without -o the second word is the directory: x a.7z out f gives out and the one operand f.
    // With -o, out would be an operand too.
    request->output_directory = count > 1 ? words[next++] : ".";
  } else if (!extracts && request->output_directory != nullptr) {
    return false;
  }
  // Creating needs at least one input besides the archive.
  if (kind == CommandKind::create && count < 2) return false;
  if (request->technical_listing && kind != CommandKind::list) return false;
  request->operands = words + next;
  // Not negative: next reaches 2 only when count is at least 2.
  request->operand_count = static_cast<size_t>(count - next);
  return true;
}

}  // namespace

CommandRequest parse_command_line(int argc, char** argv) {
  CommandRequest request{};
  request.store_times = true;
  request.store_attributes = true;
  if (argc < 2) return usage_error(nullptr);
  if (lone_word(argv[1], &request)) return argc == 2 ? request : usage_error(nullptr);
  if (!command_word(argv[1], &request.kind)) return usage_error(nullptr);
  int count = 0;
  // The request already says help or usage here, so it goes back as it is.
  if (!sort_words(argc, argv, &request, &count)) return request;
  if (!shape_fits(&request, argv + 2, count)) return usage_error(nullptr);
  return request;
}
