/*
 * Parses a streams info section into a StreamsInfo in the order the bytes come: pack info, unpack
 * info, then the optional substreams. One cursor passes through the three steps, and later steps
 * rely on what earlier ones stored: the folders must use up the packed streams, and coder sizes
 * are compared with packed sizes. Arrays go to the record as soon as they are allocated, so after
 * a failure the caller still has to call free_streams_info.
 */
#include "read/streams_info.h"

#include "format/defined_map.h"
#include "format/format.h"
#include "format/limits.h"
#include "ground/last_error.h"
#include "ground/size_text.h"
#include "platform/owners.h"
#include "read/folder_graph.h"
#include "read/substreams.h"

namespace {

// Each listed item takes at least one header byte: a count beyond the bytes
// left is a lie, refused before anything is allocated for it.
int check_count(const HeaderCursor* cursor, uint64_t count) {
  return count > cursor->size - cursor->position ? fail("truncated 7z header") : 0;
}

// Only sets the error: callers test for the empty owner and return 1 themselves. They pass count
// through check_count first.
template <typename Item>
HeapPtr<Item> allocate_records(uint64_t count, const char* what) {
  HeapPtr<Item> items = heap_array<Item>(count);
  if (!items) {
    set_error_format("archive of %llu %s needs %s for their records; out of memory",
                     static_cast<unsigned long long>(count), what,
                     size_text(count * sizeof(Item)).text);
  }
  return items;
}

// A map of the items that have a CRC, then each of those CRCs.
template <typename Item>
int read_digests(HeaderCursor* cursor, uint64_t count, Item* items) {
  DefinedMap defined{};
  // The whole map comes before the first CRC, and only marked items have one: a map of 1, 0, 1 is
  // followed by two CRCs, for items 0 and 2.
  if (read_defined_map(cursor, count, &defined) != 0) return 1;
  for (uint64_t i = 0; i < count; ++i) {
    items[i].has_crc = defined.has(i);
    if (items[i].has_crc && read_crc(cursor, &items[i].crc) != 0) return 1;
  }
  return 0;
}

// Packed streams lie back to back from position on, so the header lists only sizes and the offsets
// are summed here: position 10 with sizes 50 and 30 gives offsets 10 and 60.
int read_pack_sizes(HeaderCursor* cursor, uint64_t position, uint64_t area_length,
                    StreamsInfo* streams) {
  if (expect_byte(cursor, kSize, "missing packed stream size") != 0) return 1;
  for (uint64_t i = 0; i < streams->pack_count; ++i) {
    PackStream* pack = &streams->packs[i];
    if (read_number(cursor, &pack->size) != 0) return 1;
    // position is compared first, since the subtraction would wrap if it were past area_length. In
    // an area of 100 bytes with position at 60, a size of 40 fits and 41 is refused.
    if (position > area_length || pack->size > area_length - position) {
      return fail("malformed 7z header: a packed stream lies outside the archive");
    }
    pack->offset = position;
    position += pack->size;
  }
  return 0;
}

int read_pack_info(HeaderCursor* cursor, uint64_t area_length, StreamsInfo* streams) {
  uint64_t position = 0;
  uint64_t count = 0;
  if (expect_byte(cursor, kPackInfo, "missing pack info") != 0) return 1;
  if (read_number(cursor, &position) != 0 || read_number(cursor, &count) != 0) return 1;
  if (check_count(cursor, count) != 0) return 1;
  HeapPtr<PackStream> packs = allocate_records<PackStream>(count, "packed streams");
  if (!packs) return 1;
  streams->packs = packs.release();
  streams->pack_count = count;
  if (read_pack_sizes(cursor, position, area_length, streams) != 0) return 1;
  uint8_t id = 0;
  if (read_byte(cursor, &id) != 0) return 1;
  // The CRCs are optional. When they are present another byte is read after them, so id holds the
  // section's closing byte either way.
  if (id == kCRC) {
    if (read_digests(cursor, count, streams->packs) != 0) return 1;
    if (read_byte(cursor, &id) != 0) return 1;
  }
  return id == kEnd ? 0 : fail("invalid pack info");
}

int read_folders(HeaderCursor* cursor, StreamsInfo* streams) {
  uint64_t count = 0;
  if (expect_byte(cursor, kFolder, "missing folder info") != 0) return 1;
  if (read_number(cursor, &count) != 0) return 1;
  if (check_count(cursor, count) != 0) return 1;
  if (expect_byte(cursor, 0, "external folders are not supported") != 0) return 1;
  HeapPtr<Folder> folders = allocate_records<Folder>(count, "folders");
  if (!folders) return 1;
  streams->folders = folders.release();
  streams->folder_count = count;
  // Each folder takes the next packed_count packed streams, so first_pack is a running sum:
  // folders that use 1, 4 and 1 streams start at 0, 1 and 5.
  uint64_t first_pack = 0;
  for (uint64_t i = 0; i < count; ++i) {
    Folder* folder = &streams->folders[i];
    if (read_folder(cursor, folder) != 0) return 1;
    folder->first_pack = first_pack;
    first_pack += folder->packed_count;
  }
  // input_size relies on this equality when it indexes packs from a folder's first_pack.
  if (first_pack != streams->pack_count) {
    return fail_format("malformed 7z header: %llu packed streams for folders that use %llu",
                       static_cast<unsigned long long>(streams->pack_count),
                       static_cast<unsigned long long>(first_pack));
  }
  return 0;
}

// An input is fed either by another coder of the folder, and then has that coder's unpack size, or
// by one of the folder's packed streams, which a negative source stands for.
uint64_t input_size(const StreamsInfo* streams, const Folder* folder, uint8_t input) {
  const int source = folder_input_source(folder, input);
  if (source >= 0) return folder->unpack_sizes[source];
  return streams->packs[folder->first_pack + folder_input_pack(folder, input)].size;
}

// BCJ2's CALL and JUMP streams are decoded whole before its output starts;
// every other stream of a folder is decoded piece by piece. Each size is
// checked against what is left of the limit, so that no sum wraps.
int hold_whole(uint64_t size, uint64_t* held) {
  if (size > kMaxHeldStreams - *held) {
    return fail_format("BCJ2 call and jump streams pass the limit of %llu MiB held in memory",
                       static_cast<unsigned long long>(kMaxHeldStreams >> 20));
  }
  *held += size;
  return 0;
}

// The call and jump streams are the coder's second and third inputs. held is shared by all coders
// of a folder, so two BCJ2 coders in one folder count against the same limit, while the next
// folder starts again at 0.
int hold_bcj2_inputs(const StreamsInfo* streams, const Folder* folder, const FolderCoder* coder,
                     uint64_t* held) {
  if (coder->method != Method::bcj2) return 0;
  const uint8_t first = coder->first_input;
  if (hold_whole(input_size(streams, folder, static_cast<uint8_t>(first + 1)), held) != 0) return 1;
  return hold_whole(input_size(streams, folder, static_cast<uint8_t>(first + 2)), held);
}

// Copy and the branch filters give back as many bytes as they take.
int check_folder_sizes(const StreamsInfo* streams, const Folder* folder) {
  uint64_t held = 0;
  for (uint8_t i = 0; i < folder->coder_count; ++i) {
    const FolderCoder* coder = &folder->coders[i];
    const bool same_size = coder->method == Method::copy || is_branch_filter(coder->method);
    if (same_size && input_size(streams, folder, coder->first_input) != folder->unpack_sizes[i]) {
      return fail("malformed 7z header: a coder's input and output sizes disagree");
    }
    if (hold_bcj2_inputs(streams, folder, coder, &held) != 0) return 1;
  }
  return 0;
}

// All sizes of a folder are read before check_folder_sizes runs, because a coder may take its
// input from one with a higher index, whose size would not be there yet. The packed sizes must be
// known by then too.
int read_unpack_sizes(HeaderCursor* cursor, StreamsInfo* streams) {
  if (expect_byte(cursor, kCodersUnPackSize, "missing unpack size") != 0) return 1;
  for (uint64_t i = 0; i < streams->folder_count; ++i) {
    Folder* folder = &streams->folders[i];
    for (uint8_t k = 0; k < folder->coder_count; ++k) {
      if (read_number(cursor, &folder->unpack_sizes[k]) != 0) return 1;
    }
    if (check_folder_sizes(streams, folder) != 0) return 1;
  }
  return 0;
}

// The folder CRCs follow the sizes of all folders. A CRC stored here may later pass to the
// folder's only substream, so this must be done before the substreams are read.
int read_unpack_info(HeaderCursor* cursor, StreamsInfo* streams) {
  if (expect_byte(cursor, kUnPackInfo, "missing unpack info") != 0) return 1;
  if (read_folders(cursor, streams) != 0) return 1;
  if (read_unpack_sizes(cursor, streams) != 0) return 1;
  uint8_t id = 0;
  if (read_byte(cursor, &id) != 0) return 1;
  if (id == kCRC) {
    if (read_digests(cursor, streams->folder_count, streams->folders) != 0) return 1;
    if (read_byte(cursor, &id) != 0) return 1;
  }
  return id == kEnd ? 0 : fail("invalid unpack info");
}

// Without a substreams info each folder counts as one substream, and the byte already read must
// itself be the closing kEnd.
int read_optional_substreams(HeaderCursor* cursor, StreamsInfo* streams) {
  uint8_t id = 0;
  if (read_byte(cursor, &id) != 0) return 1;
  if (id == kSubStreamsInfo) {
    if (read_substreams_info(cursor, streams) != 0) return 1;
    if (read_byte(cursor, &id) != 0) return 1;
  } else if (set_one_substream_per_folder(streams) != 0) {
    return 1;
  }
  return id == kEnd ? 0 : fail("invalid streams info");
}

}  // namespace

int read_streams_info(HeaderCursor* cursor, uint64_t packed_area_length, StreamsInfo* streams) {
  if (read_pack_info(cursor, packed_area_length, streams) != 0) return 1;
  if (read_unpack_info(cursor, streams) != 0) return 1;
  return read_optional_substreams(cursor, streams);
}

// Resetting the record clears the pointers and counts together, so a second call frees only null
// pointers.
void free_streams_info(StreamsInfo* streams) {
  free(streams->packs);
  free(streams->folders);
  free(streams->substreams);
  *streams = StreamsInfo{};
}
