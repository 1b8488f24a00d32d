// Overwrites secrets (keys, passwords, their hash states) before their
// memory is given up, in a way the compiler may not drop.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The empty asm claims to read the memory, so the stores before it stay.
inline void wipe(void* data, size_t size) {
  __builtin_memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}
