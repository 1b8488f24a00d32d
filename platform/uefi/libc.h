// The small C library of the firmware build: exactly what the program and the
// LZMA SDK use. memcpy and memset are gnu-efi's names, wrapped to ours at the link.
#pragma once

#include <stdarg.h>
#include <stddef.h>

extern "C" {

typedef struct TarnelStream FILE;
extern FILE* stdout;
extern FILE* stderr;

// Conversions: %d %i %u %x %X %c %s %p %%, flags '-' and '0', a width,
// length modifiers hh h l ll z.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
int fflush(FILE* stream);
// stderr goes to the Shell's StdErr, stdout to its ConOut.
int fputs(const char* text, FILE* stream);
[[noreturn]] void exit(int status);

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* block, size_t size);
void free(void* block);

void* memcpy(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
void* memmove(void* destination, const void* source, size_t count);
int memcmp(const void* left, const void* right, size_t count);
size_t strlen(const char* text);
int strcmp(const char* left, const char* right);
int strncmp(const char* left, const char* right, size_t count);
char* strchr(const char* text, int character);
char* strrchr(const char* text, int character);

}  // extern "C"
