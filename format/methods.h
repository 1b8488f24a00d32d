// The coder methods of the 7z format that the reader knows by name.
#pragma once

#include <stdint.h>

enum class Method : uint8_t {
  copy,
  lzma,
  lzma2,
  bcj_x86,
  bcj2,
  powerpc,
  ia64,
  arm,
  arm_thumb,
  sparc,
  arm64,
  riscv,
  deflate,
  deflate64,
  delta,
  bzip2,
  aes256,
  ppmd,
  unsupported,
};

struct MethodId {
  const uint8_t* bytes;
  uint8_t size;
};

// The method an ID stands for, or Method::unsupported.
Method method_from_id(MethodId id);
// The method's name for messages ("LZMA", "PPMd", ...), or null when the ID
// is not one of the known ones.
const char* method_name(MethodId id);
// The name 7zz lists the method by, where it differs from the one above.
const char* method_listing_name(MethodId id);
// How many input streams the decoder of a supported method takes.
uint8_t method_input_count(Method method);
bool is_branch_filter(Method method);
