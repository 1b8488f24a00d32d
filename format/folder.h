// A 7z folder as a graph: coders whose input streams come from packed
// streams or from other coders' outputs, and one output left unbound.
#pragma once

#include <stdint.h>

#include "format/methods.h"

// Bounds of the graph: BCJ2 with its three LZMA coders and an AES coder on
// each of its four packed streams is the largest shape the common writers
// produce (8 coders, 11 inputs, 4 packed streams).
inline constexpr uint32_t kMaxFolderCoders = 8;
inline constexpr uint32_t kMaxCoderInputs = 4;
inline constexpr uint32_t kMaxFolderInputs = kMaxFolderCoders * kMaxCoderInputs;
inline constexpr uint32_t kMaxFolderPackedStreams = 4;
// 7zAES's are the longest: a byte of rounds, one of sizes, a 16-byte salt and IV.
inline constexpr uint32_t kMaxCoderPropertySize = 34;

inline constexpr uint32_t kMaxMethodIdSize = 8;

struct FolderCoder {
  Method method;
  uint8_t id_size;
  uint8_t id[kMaxMethodIdSize];  // kept for the message that refuses it
  uint8_t input_count;
  uint8_t first_input;  // its inputs are first_input .. first_input + input_count - 1
  uint8_t property_size;
  uint8_t properties[kMaxCoderPropertySize];
};

// Input in_index is fed by coder out_index's single output.
struct BindPair {
  uint8_t in_index;
  uint8_t out_index;
};

struct Folder {
  uint8_t coder_count;
  uint8_t input_count;  // over all coders
  uint8_t bind_pair_count;
  uint8_t packed_count;
  uint8_t main_coder;  // the coder whose output is the folder's data
  FolderCoder coders[kMaxFolderCoders];
  BindPair bind_pairs[kMaxFolderCoders - 1];
  uint8_t packed_inputs[kMaxFolderPackedStreams];  // the input each packed stream feeds
  uint64_t first_pack;  // index of its first packed stream in the archive's list
  uint64_t unpack_sizes[kMaxFolderCoders];  // one per coder output
  bool has_crc;
  uint32_t crc;
  uint64_t first_substream;
  uint64_t substream_count;
};

inline uint64_t folder_unpack_size(const Folder* folder) {
  return folder->unpack_sizes[folder->main_coder];
}
