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

}  // namespace

CommandChoice choose_command(int argc, char** argv) {
  if (argc == 2) {
    if (is(argv[1], "-v") || is(argv[1], "--version"))
      return {CommandKind::version, nullptr, nullptr};
    if (!is(argv[1], "-t")) return {CommandKind::usage, nullptr, nullptr};
    return {CommandKind::self_test, nullptr, nullptr};
  }
  if (argc == 4 && is(argv[1], "a")) return {CommandKind::create, argv[2], argv[3]};
  if (argc == 5 && is(argv[1], "a") && is_volume_switch(argv[2])) {
    return {CommandKind::create, argv[3], argv[4], argv[2]};
  }
  if (argc != 3 && argc != 4) return {CommandKind::usage, nullptr, nullptr};
  if (is(argv[1], "x")) return {CommandKind::extract, argv[2], argc == 4 ? argv[3] : "."};
  if (argc == 4) return {CommandKind::usage, nullptr, nullptr};
  if (is(argv[1], "l")) return {CommandKind::list, argv[2], nullptr};
  return {CommandKind::usage, nullptr, nullptr};
}

int run_tarnel(int argc, char** argv) {
  print_banner();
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
      uint64_t volume_size = 0;
      if (choice.volume_switch != nullptr &&
          parse_volume_switch(choice.volume_switch, &volume_size) != 0) {
        return result_step(1);
      }
      return result_step(create_archive(choice.first, choice.second, volume_size));
    }
    case CommandKind::extract:
      return result_step(extract_archive(choice.first, choice.second));
    case CommandKind::list:
      return result_step(list_archive(choice.first));
  }
  return 1;
}
