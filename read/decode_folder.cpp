/*
 * Decodes a folder held wholly in memory by running its coders one at a time, in an order that
 * puts each coder after those that feed it. FolderRun keeps the blocks passed between them, and
 * input_view finds a coder's bytes either in such a block or in the packed area. In-place methods
 * take over the block that feeds them, the others write a new one, and the main coder's block is
 * the result. Unsupported methods and packed CRCs are checked before the first coder runs.
 */
#include "read/decode_folder.h"

#include <utility>

#include "codec/bcj2_decoder.h"
#include "codec/branch_filter.h"
#include "codec/crc32.h"
#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"
#include "ground/endian.h"
#include "ground/last_error.h"
#include "read/folder_graph.h"

namespace {

struct StreamView {
  const uint8_t* data;
  uint64_t size;
};

// The coders' outputs, each released once the coder it feeds has run.
struct FolderRun {
  const uint8_t* packed_area;
  const StreamsInfo* streams;
  const Folder* folder;
  // Indexed by coder number, not by running order; null until the coder has run, and again once
  // its reader has.
  HeapPtr<uint8_t> outputs[kMaxFolderCoders];
};

// read_folder lets a folder through only when each input has a bind pair or a packed stream, so
// without a source coder folder_input_pack finds an index. The view owns nothing and lasts as long
// as the block it points into.
StreamView input_view(const FolderRun* run, uint8_t input) {
  const Folder* folder = run->folder;
  const int source = folder_input_source(folder, input);
  if (source >= 0) return {run->outputs[source].get(), folder->unpack_sizes[source]};
  const PackStream* pack =
      &run->streams->packs[folder->first_pack + folder_input_pack(folder, input)];
  return {run->packed_area + pack->offset, pack->size};
}

int check_pack_crcs(const FolderRun* run) {
  for (uint8_t i = 0; i < run->folder->packed_count; ++i) {
    const PackStream* pack = &run->streams->packs[run->folder->first_pack + i];
    if (pack->has_crc && crc32_compute(run->packed_area + pack->offset, pack->size) != pack->crc) {
      return fail("packed stream CRC mismatch");
    }
  }
  return 0;
}

// Filters convert in place: they take over the buffer that feeds them when
// another coder made it, and copy a packed stream first.
HeapPtr<uint8_t> filter_buffer(FolderRun* run, uint8_t coder, uint64_t size) {
  const uint8_t input = run->folder->coders[coder].first_input;
  const int source = folder_input_source(run->folder, input);
  // Moving leaves the source's slot null, so release_inputs later finds nothing to free there.
  if (source >= 0) return std::move(run->outputs[source]);
  HeapPtr<uint8_t> buffer(static_cast<uint8_t*>(malloc(size == 0 ? 1 : size)));
  if (!buffer) {
    set_error("out of memory for decompressed data");
    return buffer;
  }
  const StreamView view = input_view(run, input);
  memcpy(buffer.get(), view.data, size);
  return buffer;
}

int run_filter(FolderRun* run, uint8_t coder, HeapPtr<uint8_t>* out) {
  const FolderCoder* record = &run->folder->coders[coder];
  const uint64_t size = run->folder->unpack_sizes[coder];
  *out = filter_buffer(run, coder, size);
  if (!*out) return 1;
  // Copy changes no bytes: the buffer taken over or copied above is already its output.
  if (record->method == Method::copy) return 0;
  // The start offset is optional: properties_fit lets a branch filter have 0 or 4 property bytes,
  // and none means 0.
  const uint32_t start = record->property_size == 4 ? load_le32(record->properties) : 0;
  BranchFilter filter{};
  branch_filter_init(&filter, folder_branch_arch(record->method), start);
  // The bytes left at the end, too few for an instruction, stay as they are.
  (void)branch_filter_decode(&filter, out->get(), size);
  return 0;
}

// The four streams are consecutive inputs of the folder, in the order main, call, jump, range:
// with first_input 1 they are inputs 1, 2, 3 and 4.
int run_bcj2(FolderRun* run, uint8_t coder, uint8_t* output, uint64_t size) {
  const uint8_t first = run->folder->coders[coder].first_input;
  Bcj2Streams streams{};
  StreamView views[4];
  for (uint8_t k = 0; k < 4; ++k) views[k] = input_view(run, static_cast<uint8_t>(first + k));
  streams.main = views[0].data;
  streams.main_size = views[0].size;
  streams.call = views[1].data;
  streams.call_size = views[1].size;
  streams.jump = views[2].data;
  streams.jump_size = views[2].size;
  streams.range = views[3].data;
  streams.range_size = views[3].size;
  return bcj2_decode(&streams, output, size);
}

int run_decoder(FolderRun* run, uint8_t coder, HeapPtr<uint8_t>* out) {
  const FolderCoder* record = &run->folder->coders[coder];
  const uint64_t size = run->folder->unpack_sizes[coder];
  out->reset(static_cast<uint8_t*>(malloc(size == 0 ? 1 : size)));
  if (!*out) return fail("out of memory for decompressed data");
  const StreamView in = input_view(run, record->first_input);
  switch (record->method) {
    case Method::lzma:
      return decode_lzma(in.data, in.size, record->properties, out->get(), size);
    case Method::lzma2:
      return decode_lzma2(in.data, in.size, record->properties[0], out->get(), size);
    case Method::bcj2:
      return run_bcj2(run, coder, out->get(), size);
    default:
      return check_folder_methods(run->folder);
  }
}

// The outputs a coder has read are no longer needed once it has run.
void release_inputs(FolderRun* run, uint8_t coder) {
  const FolderCoder* record = &run->folder->coders[coder];
  for (uint8_t k = 0; k < record->input_count; ++k) {
    const int source =
        folder_input_source(run->folder, static_cast<uint8_t>(record->first_input + k));
    if (source >= 0) run->outputs[source].reset();
  }
}

int run_coder(FolderRun* run, uint8_t coder) {
  const Method method = run->folder->coders[coder].method;
  HeapPtr<uint8_t> output;
  const bool in_place = method == Method::copy || is_branch_filter(method);
  if ((in_place ? run_filter(run, coder, &output) : run_decoder(run, coder, &output)) != 0) {
    return 1;
  }
  // Only now, since the coder's views pointed into these blocks; freeing them here keeps a long
  // chain from holding all its outputs at once.
  release_inputs(run, coder);
  run->outputs[coder] = std::move(output);
  return 0;
}

}  // namespace

HeapPtr<uint8_t> decode_folder(const uint8_t* packed_area, const StreamsInfo* streams,
                               uint64_t folder_index) {
  FolderRun run{packed_area, streams, &streams->folders[folder_index], {}};
  const Folder* folder = run.folder;
  if (check_folder_methods(folder) != 0 || check_pack_crcs(&run) != 0) return HeapPtr<uint8_t>();
  uint8_t order[kMaxFolderCoders];
  folder_decode_order(folder, order);
  // order holds coder numbers: with {1, 0}, coder 1 runs first and coder 0 can read its output.
  for (uint8_t i = 0; i < folder->coder_count; ++i) {
    if (run_coder(&run, order[i]) != 0) return HeapPtr<uint8_t>();
  }
  // The main coder's output is bound to no input, so release_inputs never frees it; the move takes
  // it out before run is destroyed.
  return std::move(run.outputs[folder->main_coder]);
}

bool folder_crc_matches(const Folder* folder, const uint8_t* data) {
  return !folder->has_crc || crc32_compute(data, folder_unpack_size(folder)) == folder->crc;
}
