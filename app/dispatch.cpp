#include "app/dispatch.h"

#include "app/failure_report.h"
#include "app/usage.h"
#include "app/volume_switch.h"
#include "commands/create_archive.h"
#include "commands/extract_archive.h"
#include "commands/list_archive.h"
#include "commands/self_test.h"
#include "platform/platform.h"

namespace {

bool is(const char* argument, const char* word) { return strcmp(argument, word) == 0; }

int result_step(int result) {
  if (result != 0) print_failure_report();
  fflush(stdout);
  fflush(stderr);
  return result;
}

// a with its -m and -v switches anywhere after the command word.
CommandChoice choose_create(int argc, char** argv) {
  CommandChoice choice{CommandKind::create, nullptr, nullptr, {}};
  int paths = 0;
  for (int i = 2; i < argc; ++i) {
    if (is_volume_switch(argv[i])) {
      choice.volume_switch = argv[i];
    } else if (is_create_switch(argv[i])) {
      if (parse_create_switch(argv[i], &choice.create) != 0) return {CommandKind::usage, nullptr, nullptr};
    } else if (++paths == 1) {
      choice.first = argv[i];
    } else {
      choice.second = argv[i];
    }
  }
  if (paths != 2) return {CommandKind::usage, nullptr, nullptr};
  return choice;
}

}  // namespace

CommandChoice choose_command(int argc, char** argv) {
  if (argc == 2) {
    if (is(argv[1], "-v") || is(argv[1], "--version"))
      return {CommandKind::version, nullptr, nullptr};
    if (!is(argv[1], "-t")) return {CommandKind::usage, nullptr, nullptr};
    return {CommandKind::self_test, nullptr, nullptr};
  }
  if (argc >= 4 && is(argv[1], "a")) return choose_create(argc, argv);
  if (argc != 3 && argc != 4) return {CommandKind::usage, nullptr, nullptr};
  if (is(argv[1], "x")) return {CommandKind::extract, argv[2], argc == 4 ? argv[3] : "."};
  if (argc == 4) return {CommandKind::usage, nullptr, nullptr};
  if (is(argv[1], "l")) return {CommandKind::list, argv[2], nullptr};
  return {CommandKind::usage, nullptr, nullptr};
}

int run_tarnel(int argc, char** argv) {
  print_banner();
  return run_command(argc, argv);
}

int run_typed_command(int argc, char** argv) {
  if (choose_command(argc, argv).kind == CommandKind::version) print_banner();
  return run_command(argc, argv);
}

int run_command(int argc, char** argv) {
  const CommandChoice choice = choose_command(argc, argv);
  switch (choice.kind) {
    case CommandKind::version:
      return 0;
    case CommandKind::usage:
      print_usage();
      return 1;
    case CommandKind::self_test:
      if (run_self_test() != 0) return result_step(1);
      printf("LZMA codec self-test: OK\n");
      return 0;
    case CommandKind::create: {
      CreateOptions options = choice.create;
      if (choice.volume_switch != nullptr &&
          parse_volume_switch(choice.volume_switch, &options.volume_size) != 0) {
        return result_step(1);
      }
      return result_step(create_archive(choice.first, choice.second, options));
    }
    case CommandKind::extract:
      return result_step(extract_archive(choice.first, choice.second));
    case CommandKind::list:
      return result_step(list_archive(choice.first));
  }
  return 1;
}
