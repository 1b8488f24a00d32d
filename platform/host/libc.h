// The host build uses the system's C library as it is.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef TARNEL_ALLOCATION_FAULTS
// The test binary tarnel-faults only: every allocation of the program and of
// the host layer goes through host_faults.cpp, which counts it and can make
// one chosen allocation fail. The shipped tarnel never defines this.
extern "C" {
void* tarnel_fault_malloc(size_t size);
void* tarnel_fault_calloc(size_t count, size_t size);
void* tarnel_fault_realloc(void* block, size_t size);
void tarnel_fault_free(void* block);
char* tarnel_fault_strdup(const char* text);
void* tarnel_fault_pool_allocate(size_t size);
void tarnel_fault_pool_free(void* block);
}
#undef strdup
#define malloc(size) tarnel_fault_malloc(size)
#define calloc(count, size) tarnel_fault_calloc(count, size)
#define realloc(block, size) tarnel_fault_realloc(block, size)
#define free(block) tarnel_fault_free(block)
#define strdup(text) tarnel_fault_strdup(text)
#endif
