// A command line as the firmware hands it over (typed at Tarnel's prompt, or
// a boot entry's optional data) cut into words. No firmware header and no
// allocation, so the host tests can run it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The room split_words needs for count units of input.
inline size_t word_storage_units(size_t count) { return count + 1; }
inline size_t word_slots(size_t count) { return count / 2 + 1; }

// Cuts count units as the Shell cuts a command line: blanks and tabs
// separate, a double quote starts or ends a stretch in which they do not,
// and '^' takes the unit after it as it is (so '^"' is a quote in a word).
// The quotes and carets that do this are not part of the word. Each word
// lands 0-terminated in storage, words[i] pointing at it; returns how many.
size_t split_words(const uint16_t* units, size_t count, uint16_t* storage, uint16_t** words);

// The units of a boot entry's optional data that read as a command line, or
// 0 when the data is no UCS-2 text: an odd size, a control character, an
// unpaired surrogate, a private-use or non-character unit, or a first
// non-blank unit outside printable ASCII (every command line starts with a
// command word or an image path; a GUID or ASCII bytes read as UCS-2 do
// not). The text ends at the first 0 unit or at the end of the data.
size_t load_options_text(const void* data, size_t size);

// Whether a first word names the program itself rather than a command: a
// loader's image path (ending in ".efi", as the Shell and boot loaders put
// one before the arguments) or the word "Tarnel", so that the usage lines
// can be typed as they read.
bool is_program_word(const uint16_t* word);
