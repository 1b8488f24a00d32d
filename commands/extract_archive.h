#pragma once

// The x command.
[[nodiscard]] int extract_archive(const char* archive_path, const char* output_directory);
