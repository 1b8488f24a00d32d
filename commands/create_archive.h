#pragma once

#include "commands/create_switches.h"

// The a command.
[[nodiscard]] int create_archive(const char* archive_path, const char* input_path,
                                 const CreateOptions& options = {});
