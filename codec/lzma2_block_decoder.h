// One LZMA2 block decoded apart: chunks from a dictionary reset up to the
// next one, held whole in memory and decoded straight into an output of the
// block's size, which is the decoder's dictionary. A pure job.
#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"

struct Lzma2BlockJob {
  const uint8_t* input;  // the block's chunks, headers checked by the walk
  uint64_t input_size;
  uint8_t* output;
  uint64_t output_size;  // the unpacked sizes of its chunks
  uint32_t ring_size;    // what the stream's decoder takes as its dictionary
  CLzmaDec decoder;      // probabilities for every chunk's lc + lp, allocated before
  bool decoded;          // set by the job: every chunk came out whole and clean
};

// Decodes the block; a failure or a stop (TarnelJobStopRequested) only
// clears decoded, so that the stream's own decoder, which tells what went
// wrong, takes the block over.
void lzma2_decode_block(Lzma2BlockJob* job);
