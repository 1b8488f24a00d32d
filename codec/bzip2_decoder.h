// BZip2 (7z method ID 040202): one stream or several in a row, each block's
// CRC and each stream's combined CRC checked.
#pragma once

#include <stdint.h>

#include "codec/bit_input.h"
#include "codec/canonical_code.h"
#include "codec/decode_step.h"

inline constexpr uint32_t kBzip2MaxGroups = 6;
inline constexpr uint32_t kBzip2MaxSymbols = 258;
inline constexpr uint32_t kBzip2MaxSelectors = 18002;
inline constexpr char kBzip2Name[] = "BZip2";
inline constexpr CodeShape kBzip2CodeShape{BitOrder::high_first, 20, 10, kBzip2MaxSymbols,
                                           kBzip2Name};
using Bzip2Code = CanonicalCode<kBzip2CodeShape>;

enum class Bzip2State : uint8_t {
  stream_header,
  block_magic,
  block_crc,
  block_origin,
  used_groups,
  used_bytes,
  table_counts,
  selectors,
  length_start,
  length_delta,
  symbols,
  output,
  stream_crc,
  between_streams,
  done,
};

// Zero it before init; free releases it whatever state it is in.
struct Bzip2Decoder {
  Bzip2State state;
  BitInput input;
  uint32_t block_limit;  // bytes a block of this stream may hold
  uint32_t* block;  // the block's bytes (low 8 bits), then the inverse sort's links
  uint32_t block_capacity;
  uint32_t block_size;
  uint32_t origin;
  uint32_t block_crc;    // as stored
  uint32_t running_crc;  // of the block's output so far
  uint32_t stream_crc;   // combined over the stream's blocks
  uint16_t used_groups;
  uint16_t index;
  uint16_t group;
  uint16_t symbol_count;  // in use plus 2
  uint8_t group_count;
  uint16_t selector_count;
  uint8_t length;
  uint8_t in_use[256];
  uint16_t in_use_count;
  uint8_t mtf[256];
  uint8_t selectors[kBzip2MaxSelectors];
  uint16_t selector_index;
  uint8_t group_left;  // symbols left under the current selector
  uint32_t run;        // RUNA/RUNB run being summed, and its next digit
  uint32_t run_digit;
  uint8_t lengths[kBzip2MaxGroups][kBzip2MaxSymbols];
  Bzip2Code codes[kBzip2MaxGroups];
  // The output stage: the inverse sort's walk and the run-length step after.
  uint32_t walk;
  uint32_t walk_left;
  uint16_t last_byte;  // 256 before the first
  uint8_t same_count;
  uint8_t repeat_left;
};

void bzip2_decoder_init(Bzip2Decoder* decoder);
[[nodiscard]] int bzip2_decode_step(Bzip2Decoder* decoder, DecodeStep* step);
// Every stream has ended (the input is at its end after the last one).
bool bzip2_finished(const Bzip2Decoder* decoder);
void bzip2_decoder_free(Bzip2Decoder* decoder);
