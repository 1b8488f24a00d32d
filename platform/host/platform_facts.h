// What differs between the machines in what the user sees, here for Linux.
#pragma once

// The separator the program puts between the components it joins.
inline constexpr char kNativeSeparator = '/';
// Chosen entry names match as the file system does: Linux tells letter case apart.
inline constexpr bool kNamesFoldCase = false;
// Usage errors go where failures go: standard error.
inline constexpr bool kDiagnosticsOnStandardError = true;
