#pragma once

#include "commands/command_request.h"

// The a command.
[[nodiscard]] int create_archive(const CommandRequest& request);
