// What differs between the machines in what the user sees, here for the
// UEFI Shell.
#pragma once

// The separator the program puts between the components it joins.
inline constexpr char kNativeSeparator = '\\';
// Chosen entry names match as FAT does: ASCII letters in either case.
inline constexpr bool kNamesFoldCase = true;
// Usage errors go to the console with everything else.
inline constexpr bool kDiagnosticsOnStandardError = false;
