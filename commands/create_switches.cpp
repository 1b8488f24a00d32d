/*
 * Recognises the -m switches and writes the one given into CreateOptions. A refused switch returns
 * 1 and leaves the options as they were; a repeated one overwrites the earlier value.
 */
#include "commands/create_switches.h"

#include "platform/platform.h"

namespace {

constexpr uint64_t kMostThreads = 256;

// Method names match in any letter case, as 7zz takes them.
bool same_word(const char* text, const char* lower) {
  for (; *lower != '\0'; ++text, ++lower) {
    const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (c != *lower) return false;
  }
  return *text == '\0';
}

[[nodiscard]] int parse_threads(const char* text, uint64_t* threads) {
  uint64_t value = 0;
  if (same_word(text, "on") || same_word(text, "off")) {
    *threads = same_word(text, "on") ? 0 : 1;
    return 0;
  }
  for (const char* p = text; *p != '\0'; ++p) {
    // Testing value before it grows keeps it under 2570, so long digit strings cannot overflow.
    // 256 passes; 257 is caught after the loop. Zero is refused as a number, leaving it to mean
    // "on" alone.
    if (*p < '0' || *p > '9' || value > kMostThreads) return 1;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (*text == '\0' || value == 0 || value > kMostThreads) return 1;
  *threads = value;
  return 0;
}

}  // namespace

bool is_create_switch(const char* argument) { return argument[0] == '-' && argument[1] == 'm'; }

int parse_create_switch(const char* argument, CreateOptions* options) {
  if (strncmp(argument, "-m0=", 4) == 0) {
    const char* method = argument + 4;
    if (!same_word(method, "lzma2") && !same_word(method, "lzma")) return 1;
    options->lzma2_blocks = same_word(method, "lzma2");
    return 0;
  }
  if (strncmp(argument, "-mmt=", 5) == 0) return parse_threads(argument + 5, &options->threads);
  if (same_word(argument, "-mhe=on") || same_word(argument, "-mhe=off")) {
    options->encrypt_header = same_word(argument, "-mhe=on");
    return 0;
  }
  return 1;
}
