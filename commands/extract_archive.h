#pragma once

#include "commands/command_request.h"

// The x, e and t commands: t decodes and checks what x would write.
[[nodiscard]] int extract_archive(const CommandRequest& request);
