// What one command line asks for, parsed once: every command reads its
// part of this record and nothing of argv.
#pragma once

#include <stddef.h>

#include "commands/create_switches.h"

enum class CommandKind {
  version,
  usage,  // a command-line error: the usage, and nothing done
  help,   // the usage asked for
  self_test,
  create,
  extract,       // x: the stored paths
  extract_flat,  // e: every file under its last name component
  test,
  list
};

// What x and e do with a file that is already there.
enum class ExistingFiles { replace, skip };

struct CommandRequest {
  CommandKind kind;
  const char* archive;
  const char* output_directory;  // x and e: -o{dir}, the positional one, or "."
  // a: the inputs; x, e, t, l: the chosen names (none: every entry).
  char* const* operands;
  size_t operand_count;
  ExistingFiles existing;
  bool store_times;        // false after -mtm=off
  bool store_attributes;   // false after -mtr=off: only each entry's kind
  bool technical_listing;  // l -slt
  CreateOptions create;    // a: -m0= and -mmt=
  const char* volume_switch;  // a: -v{size} as given, its size read when a runs; or null
  // -p{password}: the word's text, which the command wipes once it has
  // taken it; null when none was given (asked when an archive needs one).
  char* password;
  bool ask_password;  // a bare -p: asked at the console
  const char* unknown_switch;  // for the usage error; null when none
};

// The record of a command line without switches, as a caller that has no
// command line (a test, the fuzz target) starts it.
inline CommandRequest plain_request(CommandKind kind, const char* archive) {
  CommandRequest request{};
  request.kind = kind;
  request.archive = archive;
  request.output_directory = ".";
  request.store_times = true;
  request.store_attributes = true;
  return request;
}
