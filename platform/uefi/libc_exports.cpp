// The C names the program and the LZMA SDK link against, over the
// host-testable tarnel_ functions.
#include "libc.h"
#include "platform/uefi/formatter.h"
#include "platform/uefi/string_ops.h"

extern "C" {

int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
  return tarnel_vsnprintf(buffer, size, format, arguments);
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = tarnel_vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

// gnu-efi's memcpy and memset (in the object that also holds InitializeLib)
// go a byte at a time; the link wraps every call of them to these.
void* __wrap_memcpy(void* destination, const void* source, size_t count) {
  return tarnel_memcpy(destination, source, count);
}
void* __wrap_memset(void* destination, int value, size_t count) {
  return tarnel_memset(destination, value, count);
}
void* memmove(void* destination, const void* source, size_t count) {
  return tarnel_memmove(destination, source, count);
}
int memcmp(const void* left, const void* right, size_t count) {
  return tarnel_memcmp(left, right, count);
}
size_t strlen(const char* text) { return tarnel_strlen(text); }
int strcmp(const char* left, const char* right) { return tarnel_strcmp(left, right); }
int strncmp(const char* left, const char* right, size_t count) {
  return tarnel_strncmp(left, right, count);
}
char* strchr(const char* text, int character) { return tarnel_strchr(text, character); }
char* strrchr(const char* text, int character) { return tarnel_strrchr(text, character); }

}  // extern "C"
