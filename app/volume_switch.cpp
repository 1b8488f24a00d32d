/*
 * Recognizes a -v switch with a digit behind it and turns it into a byte count. Call
 * parse_volume_switch only on a word that is_volume_switch accepts: it skips the prefix unchecked.
 * A failure records a message and leaves the result unwritten.
 */
#include "app/volume_switch.h"

#include "format/format.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr char kPrefix[] = "-v";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;

int shift_for(char unit) {
  switch (unit) {
    case 'k':
    case 'K':
      return 10;
    case 'm':
    case 'M':
      return 20;
    case 'g':
    case 'G':
      return 30;
    default:
      return -1;
  }
}

}  // namespace

bool is_volume_switch(const char* argument) {
  return strncmp(argument, kPrefix, kPrefixLength) == 0 && argument[kPrefixLength] >= '0' &&
         argument[kPrefixLength] <= '9';
}

int parse_volume_switch(const char* argument, uint64_t* ret_size) {
  const char* p = argument + kPrefixLength;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tested before multiplying, so value never wraps: 1844674407370955161 may still take a 5,
    // which gives UINT64_MAX, but not a 6.
    if (value > (UINT64_MAX - digit) / 10) {
      return fail_format("volume size is too large: %s", argument);
    }
    value = value * 10 + digit;
  }
  int shift = 0;
  if (*p != '\0') {
    shift = shift_for(*p++);
    // The unit must be the last character: 10k is 10 << 10 = 10240, while 10kb fails here.
    if (shift < 0 || *p != '\0') {
      return fail_format("invalid volume size: %s (a number of bytes, or of k, m or g)", argument);
    }
  }
  // With g the largest number that passes is 17179869183, since one more would shift to 2^64.
  if (value > (UINT64_MAX >> shift)) return fail_format("volume size is too large: %s", argument);
  value <<= shift;
  if (value < kSignatureHeaderSize) {
    return fail_format("volume size %s is smaller than the %llu bytes of a signature header",
                       argument, static_cast<unsigned long long>(kSignatureHeaderSize));
  }
  *ret_size = value;
  return 0;
}
