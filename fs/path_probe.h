#pragma once

// Whether anything (a file or a directory) is at path. 1 after set_error
// when that cannot be told.
[[nodiscard]] int path_exists(const char* path, bool* exists);
