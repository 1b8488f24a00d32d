#include "codec/bcj2_decoder.h"

#include "ground/last_error.h"
int bcj2_decode(const Bcj2Streams*, uint8_t*, uint64_t) { return fail("BCJ2 placeholder"); }
