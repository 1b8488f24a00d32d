#include "codec/lzma_decoder.h"

#include "ground/last_error.h"

int decode_lzma(const uint8_t* packed, uint64_t packed_size,
                const uint8_t properties[LZMA_PROPS_SIZE], uint8_t* output, uint64_t output_size) {
  SizeT out_length = output_size;
  SizeT in_length = packed_size;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  // Finishing at the end lets the decoder read an end marker that follows the
  // last byte; a stream without one ends with the range coder at rest.
  const SRes result = LzmaDecode(output, &out_length, packed, &in_length, properties,
                                 LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, sdk_allocator());
  const bool finished =
      status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
  if (result == SZ_OK && finished && in_length == packed_size && out_length == output_size)
    return 0;
  return fail_format("LZMA decode failed: r=%d in=%llu/%llu out=%llu/%llu s=%d", result,
                     static_cast<unsigned long long>(in_length),
                     static_cast<unsigned long long>(packed_size),
                     static_cast<unsigned long long>(out_length),
                     static_cast<unsigned long long>(output_size), static_cast<int>(status));
}
