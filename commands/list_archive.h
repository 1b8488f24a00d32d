#pragma once

#include "commands/command_request.h"

// The l command.
[[nodiscard]] int list_archive(const CommandRequest& request);
