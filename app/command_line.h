#pragma once

#include "commands/command_request.h"

// Switches may stand anywhere after the command word, 7zz's spellings;
// after "--" every word is a path. argv[0] is never looked at; the record
// points into argv.
CommandRequest parse_command_line(int argc, char** argv);
