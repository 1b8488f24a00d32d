// The LZMA SDK's result codes and decoder states in words, and the one
// message for a dictionary that does not fit in memory.
#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"

// "out of memory", "data error", "unexpected end of the packed data", ...:
// the result when it is a failure, else what the state says went wrong.
const char* lzma_failure_words(SRes result, ELzmaStatus status);

// "not enough memory for the 256 MiB dictionary of NAME" (name may be null:
// "of the data"); returns 1.
[[nodiscard]] int fail_dictionary_memory(uint64_t ring_size, const char* name);
