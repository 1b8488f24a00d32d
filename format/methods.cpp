/*
 * Maps the method IDs found in archives to the program's methods and names. The lookups share one
 * table search, so a method's name and its support cannot come from different rows. Two further
 * functions answer questions about a method alone.
 */
#include "format/methods.h"

#include "platform/platform.h"

namespace {

// Only the first size bytes of id count; the rest are zero. Several IDs may share one method, as
// 04 and 03 03 01 03 do for BCJ, so a method does not lead back to a single ID.
struct KnownMethod {
  uint8_t id[4];
  uint8_t size;
  Method method;
  const char* name;
  const char* listing_name;  // null: the name
};

// Method IDs as the format lists them.
constexpr KnownMethod kKnownMethods[] = {
    {{0x00}, 1, Method::copy, "Copy"},
    {{0x21}, 1, Method::lzma2, "LZMA2"},
    {{0x03, 0x01, 0x01}, 3, Method::lzma, "LZMA"},
    {{0x03, 0x03, 0x01, 0x03}, 4, Method::bcj_x86, "BCJ"},
    {{0x03, 0x03, 0x01, 0x1B}, 4, Method::bcj2, "BCJ2"},
    {{0x03, 0x03, 0x02, 0x05}, 4, Method::powerpc, "PPC"},
    {{0x03, 0x03, 0x04, 0x01}, 4, Method::ia64, "IA64"},
    {{0x03, 0x03, 0x05, 0x01}, 4, Method::arm, "ARM"},
    {{0x03, 0x03, 0x07, 0x01}, 4, Method::arm_thumb, "ARMT"},
    {{0x03, 0x03, 0x08, 0x05}, 4, Method::sparc, "SPARC"},
    {{0x0A}, 1, Method::arm64, "ARM64"},
    {{0x0B}, 1, Method::riscv, "RISCV"},
    {{0x03}, 1, Method::delta, "Delta"},
    // The short IDs of the same filters.
    {{0x04}, 1, Method::bcj_x86, "BCJ"},
    {{0x05}, 1, Method::powerpc, "PPC"},
    {{0x06}, 1, Method::ia64, "IA64"},
    {{0x07}, 1, Method::arm, "ARM"},
    {{0x08}, 1, Method::arm_thumb, "ARMT"},
    {{0x09}, 1, Method::sparc, "SPARC"},
    {{0x03, 0x04, 0x01}, 3, Method::ppmd, "PPMd", "PPMD"},
    {{0x04, 0x01, 0x08}, 3, Method::deflate, "Deflate"},
    {{0x04, 0x01, 0x09}, 3, Method::deflate64, "Deflate64"},
    {{0x04, 0x02, 0x02}, 3, Method::bzip2, "BZip2"},
    {{0x06, 0xF1, 0x07, 0x01}, 4, Method::aes256, "7zAES"},
    // As py7zr writes them.
    {{0x04, 0xF7, 0x11, 0x01}, 4, Method::unsupported, "ZStandard"},
    {{0x04, 0xF7, 0x11, 0x02}, 4, Method::unsupported, "Brotli"},
    {{0x04, 0xF7, 0x11, 0x04}, 4, Method::unsupported, "LZ4"},
    {{0x04, 0xF7, 0x11, 0x05}, 4, Method::unsupported, "LZ5"},
    {{0x04, 0xF7, 0x11, 0x06}, 4, Method::unsupported, "Lizard"},
};

const KnownMethod* find_method(MethodId id) {
  for (const KnownMethod& known : kKnownMethods) {
    // The size must match first, because some IDs begin others: 03 is Delta while 03 01 01 is
    // LZMA. It also keeps memcmp inside the four bytes of known.id when the archive's ID is
    // longer.
    if (known.size == id.size && memcmp(known.id, id.bytes, id.size) == 0) return &known;
  }
  return nullptr;
}

}  // namespace

Method method_from_id(MethodId id) {
  const KnownMethod* known = find_method(id);
  // Unsupported stands both for an ID not in the table and for rows that are known by name only,
  // such as LZ4.
  return known == nullptr ? Method::unsupported : known->method;
}

// Null means that the ID is not in the table, so a caller must check before printing. A name does
// not mean that the method can be decoded.
const char* method_name(MethodId id) {
  const KnownMethod* known = find_method(id);
  return known == nullptr ? nullptr : known->name;
}

const char* method_listing_name(MethodId id) {
  const KnownMethod* known = find_method(id);
  if (known == nullptr) return nullptr;
  // Only PPMd differs here: it is listed as PPMD.
  return known->listing_name != nullptr ? known->listing_name : known->name;
}

// BCJ2 joins a main stream with its CALL, JUMP and range coder streams; the other methods read
// one.
uint8_t method_input_count(Method method) { return method == Method::bcj2 ? 4 : 1; }

bool is_branch_filter(Method method) {
  switch (method) {
    case Method::bcj_x86:
    case Method::powerpc:
    case Method::ia64:
    case Method::arm:
    case Method::arm_thumb:
    case Method::sparc:
    case Method::arm64:
    case Method::riscv:
      return true;
    // BCJ2 and Delta land here too, and so does any method added without a case above.
    default:
      return false;
  }
}
