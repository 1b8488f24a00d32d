#pragma once

// The l command.
[[nodiscard]] int list_archive(const char* archive_path);
