// The switches of a that choose how the data is packed.
#pragma once

#include <stdint.h>

struct CreateOptions {
  bool lzma2_blocks = false;  // -m0=lzma2; else one solid LZMA1 stream
  uint64_t threads = 0;       // -mmt=N; 0: one per processor
  uint64_t volume_size = 0;   // -v{size}: volumes of that many bytes, .001, .002, ...; 0: one file
  bool encrypt_header = false;  // -mhe=on: with a password, the header (names) too
};

// Whether argument is a switch of a ("-m..."); the switches understood are
// -m0=lzma2, -m0=lzma, -mmt=N, -mmt=on, -mmt=off, -mhe=on and -mhe=off. 1 for a switch that is
// none of them.
bool is_create_switch(const char* argument);
[[nodiscard]] int parse_create_switch(const char* argument, CreateOptions* options);
