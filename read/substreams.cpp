/*
 * Divides each folder's unpacked data into substreams with offsets, sizes and CRCs. Both entry
 * points first settle every folder's substream_count, then allocate one array for all folders, lay
 * it out and attach the CRCs. That order matters: the layout sets first_substream and each
 * substream's folder, which the CRC steps use to get from one to the other.
 */
#include "read/substreams.h"

#include "format/defined_map.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "ground/size_text.h"
#include "platform/owners.h"

namespace {

int allocate_substreams(StreamsInfo* streams, uint64_t count) {
  HeapPtr<Substream> substreams = heap_array<Substream>(count);
  if (!substreams) {
    return fail_format("archive of %llu files needs %s for their records; out of memory",
                       static_cast<unsigned long long>(count),
                       size_text(count * sizeof(Substream)).text);
  }
  streams->substreams = substreams.release();
  streams->substream_count = count;
  return 0;
}

// total must come in as 0 and grows over all folders, so the limit holds for the sum and not just
// for one count: with a header of 100 bytes, counts of 60 and 40 pass, 60 and 41 do not.
int read_counts(HeaderCursor* cursor, StreamsInfo* streams, uint64_t* total) {
  for (uint64_t i = 0; i < streams->folder_count; ++i) {
    uint64_t count = 0;
    if (read_number(cursor, &count) != 0) return 1;
    // Each substream is a file whose name takes header bytes: a total past
    // the header's size is a lie, refused before it is allocated.
    if (count > cursor->size - *total) return fail("invalid substream count");
    streams->folders[i].substream_count = count;
    *total += count;
  }
  return 0;
}

// All sizes of a folder but the last are listed; the last is what remains.
int read_sizes(HeaderCursor* cursor, const Folder* folder, bool listed, Substream* out) {
  const uint64_t unpack_size = folder_unpack_size(folder);
  if (folder->substream_count > 1 && !listed) return fail("missing substream sizes");
  // sum never passes unpack_size, so neither subtraction below can wrap. A folder of 100 bytes
  // with three substreams and listed sizes 30 and 50 gets offsets 0, 30 and 80, and the last size
  // is 20.
  uint64_t sum = 0;
  // Written as k + 1 because substream_count - 1 would wrap for a folder without substreams.
  for (uint64_t k = 0; k + 1 < folder->substream_count; ++k) {
    uint64_t size = 0;
    if (read_number(cursor, &size) != 0) return 1;
    if (size > unpack_size - sum) return fail("substream sizes exceed solid stream");
    out[k].offset = sum;
    out[k].size = size;
    sum += size;
  }
  // Has to return before the lines below, which index the last substream.
  if (folder->substream_count == 0) {
    return unpack_size == 0 ? 0 : fail("malformed 7z header: a folder's data belongs to no entry");
  }
  out[folder->substream_count - 1].offset = sum;
  out[folder->substream_count - 1].size = unpack_size - sum;
  return 0;
}

// Folders take neighbouring ranges of the one array, which must already hold the sum of their
// counts: counts of 2, 0 and 3 give first_substream 0, 2 and 2.
int lay_out_substreams(HeaderCursor* cursor, StreamsInfo* streams, bool sizes_listed) {
  uint64_t next = 0;
  for (uint64_t i = 0; i < streams->folder_count; ++i) {
    Folder* folder = &streams->folders[i];
    folder->first_substream = next;
    for (uint64_t k = 0; k < folder->substream_count; ++k) streams->substreams[next + k].folder = i;
    if (read_sizes(cursor, folder, sizes_listed, &streams->substreams[next]) != 0) return 1;
    next += folder->substream_count;
  }
  return 0;
}

// A folder of one substream with a CRC of its own lends it to the substream;
// the others are listed, in order.
bool takes_folder_crc(const Folder* folder) {
  return folder->substream_count == 1 && folder->has_crc;
}

int read_crcs(HeaderCursor* cursor, StreamsInfo* streams) {
  uint64_t listed = 0;
  for (uint64_t i = 0; i < streams->folder_count; ++i) {
    if (!takes_folder_crc(&streams->folders[i])) listed += streams->folders[i].substream_count;
  }
  // The map has bits only for the listed substreams, so next counts those alone. With a folder of
  // one substream and its own CRC followed by a folder of three, listed is 3 and bit 0 belongs to
  // substream 1.
  DefinedMap defined{};
  if (read_defined_map(cursor, listed, &defined) != 0) return 1;
  uint64_t next = 0;
  for (uint64_t i = 0; i < streams->substream_count; ++i) {
    Substream* substream = &streams->substreams[i];
    if (takes_folder_crc(&streams->folders[substream->folder])) continue;
    substream->has_crc = defined.has(next++);
    if (substream->has_crc && read_crc(cursor, &substream->crc) != 0) return 1;
  }
  return 0;
}

// Needs first_substream, so it can run only after lay_out_substreams.
void take_folder_crcs(StreamsInfo* streams) {
  for (uint64_t i = 0; i < streams->folder_count; ++i) {
    const Folder* folder = &streams->folders[i];
    if (!takes_folder_crc(folder)) continue;
    streams->substreams[folder->first_substream].has_crc = true;
    streams->substreams[folder->first_substream].crc = folder->crc;
  }
}

}  // namespace

int set_one_substream_per_folder(StreamsInfo* streams) {
  for (uint64_t i = 0; i < streams->folder_count; ++i) streams->folders[i].substream_count = 1;
  if (allocate_substreams(streams, streams->folder_count) != 0) return 1;
  // An empty cursor will do: with one substream per folder the size is whatever the folder holds,
  // and read_sizes reads nothing.
  HeaderCursor none{nullptr, 0, 0};
  if (lay_out_substreams(&none, streams, false) != 0) return 1;
  take_folder_crcs(streams);
  return 0;
}

int read_substreams_info(HeaderCursor* cursor, StreamsInfo* streams) {
  uint8_t id = 0;
  uint64_t total = streams->folder_count;
  // One substream per folder is what holds when kNumUnPackStream is absent; read_counts overwrites
  // it otherwise.
  for (uint64_t i = 0; i < streams->folder_count; ++i) streams->folders[i].substream_count = 1;
  if (read_byte(cursor, &id) != 0) return 1;
  if (id == kNumUnPackStream) {
    total = 0;
    if (read_counts(cursor, streams, &total) != 0 || read_byte(cursor, &id) != 0) return 1;
  }
  if (allocate_substreams(streams, total) != 0) return 1;
  const bool sizes_listed = id == kSize;
  if (lay_out_substreams(cursor, streams, sizes_listed) != 0) return 1;
  // id always holds the next byte not yet dealt with. Without kSize it may already be kCRC or
  // kEnd, so another byte is read only when kSize has been used up.
  if (sizes_listed && read_byte(cursor, &id) != 0) return 1;
  take_folder_crcs(streams);
  if (id == kCRC) {
    if (read_crcs(cursor, streams) != 0 || read_byte(cursor, &id) != 0) return 1;
  }
  return id == kEnd ? 0 : fail("invalid substreams info");
}
