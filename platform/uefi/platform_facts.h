// What differs between the machines in what the user sees, here for the
// UEFI Shell.
#pragma once

// The separator the program puts between the components it joins.
inline constexpr char kNativeSeparator = '\\';
// Chosen entry names match as FAT does: ASCII letters in either case.
inline constexpr bool kNamesFoldCase = true;
// The usage repeats the program's name and version only where the banner
// does not already stand above it.
inline constexpr bool kUsageHasOwnTitle = true;
// Usage errors go to the console with everything else.
inline constexpr bool kDiagnosticsOnStandardError = false;
