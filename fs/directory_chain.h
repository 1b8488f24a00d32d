#pragma once

// Both take slash and backslash as separators; directories made before a
// failure stay. 0, or 1 once the failure is recorded.

// Creates every missing directory along path.
[[nodiscard]] int create_directory_chain(const char* path);
// Creates the directories above a file path.
[[nodiscard]] int create_parent_directories(const char* path);
