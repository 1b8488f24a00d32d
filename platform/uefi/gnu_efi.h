// gnu-efi's headers, made usable from C++.
#pragma once
// Marked a system header for the #undef below, which GCC warns about.
#pragma GCC system_header

#include <stddef.h>
#include <stdint.h>

// gnu-efi 3.0.15 reaches for <stdint.h> only when __STDC_VERSION__ says C99,
// which C++ never defines; without it, it declares its own uint64_t, which
// clashes with the one <stdint.h> already gave.
#define __STDC_VERSION__ 199901L
// gnu-efi's headers carry no C linkage of their own.
extern "C" {
#include <efi.h>
#include <efilib.h>
}
#undef __STDC_VERSION__
