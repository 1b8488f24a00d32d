#pragma once

// Backslash and slash both separate path components, in every path rule.
inline bool is_path_separator(char c) { return c == '\\' || c == '/'; }
