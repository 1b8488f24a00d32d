#pragma once

#include "commands/command_request.h"

// The x, e and t commands: t decodes and checks what x would write.
[[nodiscard]] int extract_archive(const CommandRequest& request);
// The output path of an entry: a new malloc string, or null after set_error.
char* join_extraction_path(const char* output_directory, const char* name);
// True when the entry name could leave the output directory.
bool is_unsafe_member_name(const char* name);
