/*
 * Builds the bad-data message from a method name and a reason.
 */
#include "codec/bit_input.h"

#include "ground/last_error.h"

int fail_bit_data(const char* method, const char* what) {
  return fail_format("invalid %s data: %s", method, what);
}
