// Overwrites secrets (keys, passwords, their hash states) before their
// memory is given up, in a way the compiler may not drop.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline void wipe(void* data, size_t size) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}
