// Values as printf's %llu and %llx take them, on every platform.
#pragma once

#include <stdint.h>

inline unsigned long long as_ull(uint64_t value) { return static_cast<unsigned long long>(value); }
