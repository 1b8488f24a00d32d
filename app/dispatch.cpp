/*
 * Runs one parsed request and turns its outcome into the exit status. The entry points differ only
 * in the banner: run_tarnel prints it before parsing, run_typed_command just for a version
 * request, run_command not at all. Each ends in run_request, which picks the step by kind. The
 * archive commands answer zero or nonzero, and result_step makes a status of that with the help of
 * the recorded error and the warning count.
 */
#include "app/dispatch.h"

#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/failure_report.h"
#include "app/usage.h"
#include "app/volume_switch.h"
#include "commands/create_archive.h"
#include "commands/extract_archive.h"
#include "commands/list_archive.h"
#include "commands/self_test.h"
#include "ground/last_error.h"
#include "ground/warnings.h"
#include "platform/platform.h"

namespace {

int result_step(int result) {
  const int passed = warning_count() == 0 ? kExitSuccess : kExitWarning;
  // Settled before the report is printed, so that printing cannot change the error it is read
  // from. Warnings matter only to a run that succeeded.
  const int status = result == 0 ? passed : failure_exit_status();
  if (result != 0) print_failure_report();
  fflush(stdout);
  fflush(stderr);
  return status;
}

int usage_error(const CommandRequest& request) {
  FILE* stream = kDiagnosticsOnStandardError ? stderr : stdout;
  // Sends the banner out ahead of the usage text even when that goes to the other stream.
  fflush(stdout);
  print_usage(stream);
  if (request.unknown_switch != nullptr) {
    set_error_format("unknown switch %s", request.unknown_switch);
    print_failure_report();
  }
  fflush(stdout);
  fflush(stderr);
  return kExitCommandLine;
}

// a, with the size its -v{size} names; a size that cannot be is a
// command-line error, with its own message.
int create_step(const CommandRequest& request) {
  // The request is const, so the parsed size goes into a copy; without a volume switch the copy
  // runs unchanged.
  CommandRequest sized = request;
  if (request.volume_switch != nullptr &&
      parse_volume_switch(request.volume_switch, &sized.create.volume_size) != 0) {
    fflush(stdout);
    print_failure_report();
    fflush(stderr);
    return kExitCommandLine;
  }
  return result_step(create_archive(sized));
}

int run_request(const CommandRequest& request) {
  switch (request.kind) {
    case CommandKind::version:
      // The banner is the version text, and the caller has already shown it.
      return kExitSuccess;
    case CommandKind::usage:
      return usage_error(request);
    case CommandKind::help:
      print_usage(stdout);
      return kExitSuccess;
    case CommandKind::self_test:
      if (run_self_test() != 0) return result_step(1);
      printf("LZMA codec self-test: OK\n");
      return kExitSuccess;
    case CommandKind::create:
      return create_step(request);
    case CommandKind::extract:
    case CommandKind::extract_flat:
    case CommandKind::test:
      return result_step(extract_archive(request));
    case CommandKind::list:
      return result_step(list_archive(request));
  }
  // Reached only by a kind that has no case above.
  return kExitFatal;
}

}  // namespace

int run_tarnel(int argc, char** argv) {
  print_banner();
  return run_command(argc, argv);
}

int run_command(int argc, char** argv) { return run_request(parse_command_line(argc, argv)); }

int run_typed_command(int argc, char** argv) {
  const CommandRequest request = parse_command_line(argc, argv);
  if (request.kind == CommandKind::version) print_banner();
  return run_request(request);
}
