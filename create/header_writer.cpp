/*
 * Serializes a collected set into 7z header bytes by appending property IDs, numbers and payloads
 * to a ByteBuffer in the order the format fixes. write_header nests the streams (packed stream,
 * folder, substreams) and then the files; write_packed_header_info reuses the pack and folder
 * writers for a header that is itself packed. Appends are chained with ||, so the first failure
 * stops the rest and comes back as 1. The CRCs are taken from the entries, so the file data must
 * have been read before write_header runs.
 */
#include "create/header_writer.h"

#include "base/endian.h"
#include "create/names_property.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

// Files are the entries with a substream, even when their size is 0; directories have none and are
// marked in kEmptyStream instead.
struct EntryCounts {
  uint64_t files;
  uint64_t directories;
};

EntryCounts count_entries(const InputSet* set) {
  EntryCounts counts{};
  for (uint64_t i = 0; i < set->entry_count; ++i) {
    if (set->entries[i].is_directory != 0) {
      ++counts.directories;
    } else {
      ++counts.files;
    }
  }
  return counts;
}

[[nodiscard]] int put_byte(ByteBuffer* buffer, uint8_t byte) {
  return buffer_append(buffer, &byte, 1);
}

[[nodiscard]] int put_le32(ByteBuffer* buffer, uint32_t value) {
  uint8_t bytes[4];
  store_le32(bytes, value);
  return buffer_append(buffer, bytes, sizeof(bytes));
}

// One pack stream at pack_position after the signature header.
[[nodiscard]] int write_pack_info(ByteBuffer* header, uint64_t packed_size,
                                  uint64_t pack_position = 0) {
  return put_byte(header, kPackInfo) || write_number(header, pack_position) ||
         write_number(header, 1) || put_byte(header, kSize) ||
         write_number(header, packed_size) || put_byte(header, kEnd);
}

// The property size is written unconditionally, so the flag must have the bit that announces
// properties, or a reader would take the size for the next field.
[[nodiscard]] int write_coder(ByteBuffer* header, const FolderCoder& coder) {
  return put_byte(header, coder.flag) ||
         buffer_append(header, coder.method_id, coder.method_id_size) ||
         write_number(header, coder.property_size) ||
         buffer_append(header, coder.properties, coder.property_size);
}

// The folder's coders and their unpack sizes: the cipher first (fed by the
// packed stream), its output bound to the coder's input.
[[nodiscard]] int write_folder(ByteBuffer* header, const FolderCoder& coder, uint64_t size,
                               const CipherStage* cipher) {
  // One folder, then 0 for "not external": the folder record follows right here.
  if (put_byte(header, kFolder) || write_number(header, 1) || put_byte(header, 0)) return 1;
  // A lone coder has one input and one output, so there is no binding to write and its input is
  // the packed stream.
  if (cipher == nullptr) {
    return write_number(header, 1) || write_coder(header, coder) ||
           put_byte(header, kCodersUnPackSize) || write_number(header, size);
  }
  // The cipher is coder 0 and the compressor coder 1, so the pair 1, 0 binds input 1 to output 0.
  // The one unbound input, the cipher's, is the packed stream and needs no index. The unpack sizes
  // must follow the same coder order: 1000 bytes compressed to 300 and then encrypted give 300,
  // then 1000.
  return write_number(header, 2) || write_coder(header, cipher->coder) ||
         write_coder(header, coder) || write_number(header, 1) || write_number(header, 0) ||
         put_byte(header, kCodersUnPackSize) || write_number(header, cipher->plain_size) ||
         write_number(header, size);
}

// One folder that unpacks to all file data.
[[nodiscard]] int write_unpack_info(ByteBuffer* header, const InputSet* set,
                                    const FolderCoder& coder, const CipherStage* cipher) {
  return put_byte(header, kUnPackInfo) || write_folder(header, coder, set->data_size, cipher) ||
         put_byte(header, kEnd);
}

// Every file size but the last, which the unpack size implies.
[[nodiscard]] int write_substream_sizes(ByteBuffer* header, const InputSet* set, uint64_t files) {
  // A reader subtracts the written sizes from the folder's unpack size to get the last one. Files
  // of 5, 0 and 7 bytes write 5 and 0, and 12 - 5 - 0 leaves 7. The test is written + 1 < files
  // rather than files - 1, which would wrap for no files.
  if (put_byte(header, kSize) != 0) return 1;
  uint64_t written = 0;
  for (uint64_t i = 0; i < set->entry_count && written + 1 < files; ++i) {
    const ArchiveEntry& entry = set->entries[i];
    if (entry.is_directory != 0) continue;
    if (write_number(header, entry.size) != 0) return 1;
    ++written;
  }
  return 0;
}

// The folder itself is written without a CRC, so the digests of all files go here, even when there
// is just one. They must be in entry order, as the sizes are.
[[nodiscard]] int write_substream_crcs(ByteBuffer* header, const InputSet* set) {
  if (put_byte(header, kCRC) != 0 || put_byte(header, kAllDefined) != 0) return 1;
  for (uint64_t i = 0; i < set->entry_count; ++i) {
    const ArchiveEntry& entry = set->entries[i];
    if (entry.is_directory != 0) continue;
    if (put_le32(header, entry.crc) != 0) return 1;
  }
  return 0;
}

[[nodiscard]] int write_substreams_info(ByteBuffer* header, const InputSet* set, uint64_t files) {
  if (put_byte(header, kSubStreamsInfo) != 0) return 1;
  // One substream per folder is the format's default, so the count is left out for exactly one
  // file. A set of directories alone writes the count 0 and neither sizes nor CRCs.
  if (files != 1 && (put_byte(header, kNumUnPackStream) || write_number(header, files))) return 1;
  if (files >= 2 && write_substream_sizes(header, set, files) != 0) return 1;
  if (files >= 1 && write_substream_crcs(header, set) != 0) return 1;
  return put_byte(header, kEnd);
}

// kEmptyStream: one bit per entry, set for directories, first entry highest.
[[nodiscard]] int write_directory_map(ByteBuffer* header, const InputSet* set) {
  // Rounded up to whole bytes: 10 entries take 2, and entry 9 is bit 0x40 of the second. The
  // caller asks for a map only when there is a directory, so the size is not 0 and a null from
  // calloc does mean out of memory.
  const uint64_t map_size = (set->entry_count + 7) / 8;
  HeapPtr<uint8_t> map(static_cast<uint8_t*>(calloc(map_size, 1)));
  if (!map) return fail("out of memory for directory map");
  for (uint64_t k = 0; k < set->entry_count; ++k) {
    if (set->entries[k].is_directory != 0) map[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
  }
  return put_byte(header, kEmptyStream) || write_number(header, map_size) ||
         buffer_append(header, map.get(), map_size);
}

// The defined map of the entries that have a time: all of them, or a bit each.
[[nodiscard]] int write_times_defined(ByteBuffer* body, const InputSet* set, uint64_t defined) {
  // A nonzero byte says that all are defined and no map follows; a 0 announces the map.
  if (defined == set->entry_count) return put_byte(body, kAllDefined);
  const uint64_t map_size = (set->entry_count + 7) / 8;
  HeapPtr<uint8_t> map(static_cast<uint8_t*>(calloc(map_size, 1)));
  if (!map) return fail("out of memory for the time map");
  for (uint64_t k = 0; k < set->entry_count; ++k) {
    if (set->entries[k].has_modified) map[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
  }
  return put_byte(body, 0) || buffer_append(body, map.get(), map_size);
}

}  // namespace

// The body is built in a buffer of its own because its size must be written ahead of it. With
// times on 2 of 3 entries it is 1 byte for the 0, 1 of map, 1 for "not external" and 2 * 8 of
// times: 19 bytes.
int write_times_property(ByteBuffer* header, const InputSet* set) {
  uint64_t defined = 0;
  for (uint64_t i = 0; i < set->entry_count; ++i) defined += set->entries[i].has_modified ? 1 : 0;
  if (defined == 0) return 0;
  ScopedRecord<ByteBuffer, free_byte_buffer> body;
  if (write_times_defined(body.get(), set, defined) != 0 || put_byte(body.get(), 0) != 0)
    return 1;  // not external
  for (uint64_t i = 0; i < set->entry_count; ++i) {
    // Entries without a time take no room; a reader matches times to entries through the map
    // alone, so both loops must test the same flag.
    if (!set->entries[i].has_modified) continue;
    uint8_t bytes[8];
    store_le64(bytes, set->entries[i].modified);
    if (buffer_append(body.get(), bytes, sizeof(bytes)) != 0) return 1;
  }
  return put_byte(header, kMTime) || write_number(header, body->size) ||
         buffer_append(header, body->data, body->size);
}

namespace {

[[nodiscard]] int write_files_info(ByteBuffer* header, const InputSet* set, uint64_t directories) {
  if (put_byte(header, kFilesInfo) != 0 || write_number(header, set->entry_count) != 0) return 1;
  // Left out when there is no directory, since a reader then takes each entry to have a substream.
  if (directories >= 1 && write_directory_map(header, set) != 0) return 1;
  return write_names_property(header, set) || write_times_property(header, set) ||
         write_attributes_property(header, set) || put_byte(header, kEnd);
}

}  // namespace

// The result borrows props, as the two coders below borrow their properties: the bytes must stay
// alive and unchanged until the folder has been written.
FolderCoder lzma1_coder(const uint8_t props[kLzmaPropertySize]) {
  return {kLzma1CoderFlag, kLzma1MethodId, sizeof(kLzma1MethodId), props, kLzma1PropertySize};
}

// This method ID is a single byte, not an array, hence its address and the size 1.
FolderCoder lzma2_coder(const uint8_t* dictionary_byte) {
  return {kLzma2CoderFlag, &kLzma2MethodId, 1, dictionary_byte, kLzma2PropertySize};
}

FolderCoder aes_coder(const uint8_t* properties, uint64_t property_size) {
  return {kAesCoderFlag, kAesMethodId, sizeof(kAesMethodId), properties, property_size};
}

int write_header(ByteBuffer* header, const InputSet* set, uint64_t packed_size,
                 const FolderCoder& coder, const CipherStage* cipher) {
  const EntryCounts counts = count_entries(set);
  // The first kEnd here closes the streams information and the last one the header; the parts
  // between write their own. The file count must match the entries left unmarked in the directory
  // map, which holds because both come from is_directory.
  return put_byte(header, kHeader) || put_byte(header, kMainStreamsInfo) ||
         write_pack_info(header, packed_size) || write_unpack_info(header, set, coder, cipher) ||
         write_substreams_info(header, set, counts.files) || put_byte(header, kEnd) ||
         write_files_info(header, set, counts.directories) || put_byte(header, kEnd);
}

// There is no substreams section here, so the CRC of the unpacked header is attached to the folder
// itself. Of the two closing kEnd bytes, the first ends the unpack information and the second the
// whole record; write_pack_info has already ended its own part.
int write_packed_header_info(ByteBuffer* out, uint64_t pack_position, uint64_t packed_size,
                             const FolderCoder& coder, uint64_t header_size,
                             const CipherStage* cipher, uint32_t header_crc) {
  return put_byte(out, kEncodedHeader) || write_pack_info(out, packed_size, pack_position) ||
         put_byte(out, kUnPackInfo) || write_folder(out, coder, header_size, cipher) ||
         put_byte(out, kCRC) || put_byte(out, kAllDefined) || put_le32(out, header_crc) ||
         put_byte(out, kEnd) || put_byte(out, kEnd);
}

// Each entry gets a value, so the defined map is never needed and the body is 2 + 4 * entry_count
// bytes, 14 for 3 entries.
int write_attributes_property(ByteBuffer* header, const InputSet* set) {
  ScopedRecord<ByteBuffer, free_byte_buffer> body;
  if (put_byte(body.get(), kAllDefined) != 0 || put_byte(body.get(), 0) != 0)
    return 1;  // not external
  for (uint64_t i = 0; i < set->entry_count; ++i) {
    const ArchiveEntry& entry = set->entries[i];
    const uint32_t kind = entry.is_directory != 0 ? kAttributeDirectory : kAttributeFile;
    const uint32_t attribute = entry.has_attributes ? entry.attributes : kind;
    if (put_le32(body.get(), attribute) != 0) return 1;
  }
  return put_byte(header, kWinAttributes) || write_number(header, body->size) ||
         buffer_append(header, body->data, body->size);
}
