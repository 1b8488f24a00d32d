// The C library's memory and string functions, for the firmware build; no
// firmware header, so the host tests can hold them against glibc.
#pragma once

#include <stddef.h>

void* tarnel_memcpy(void* destination, const void* source, size_t count);
void* tarnel_memset(void* destination, int value, size_t count);
void* tarnel_memmove(void* destination, const void* source, size_t count);
int tarnel_memcmp(const void* left, const void* right, size_t count);
size_t tarnel_strlen(const char* text);
int tarnel_strcmp(const char* left, const char* right);
int tarnel_strncmp(const char* left, const char* right, size_t count);
char* tarnel_strchr(const char* text, int character);
char* tarnel_strrchr(const char* text, int character);
