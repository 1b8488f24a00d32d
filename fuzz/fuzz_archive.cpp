// The reading road of l and x from the fuzzer's bytes, taken as an archive
// file image: open, substream sizes, folder decoding and entry layout in
// memory; then list_archive on a scratch copy of an image that opens, and
// extract_archive (name rules, output paths, file CRCs, the writes) into a
// scratch directory for one whose folder decodes. The two header CRCs of the
// input are made right first, so an artifact is opened by tarnel only after
// the same repair.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "codec/crc32.h"
#include "commands/extract_archive.h"
#include "commands/list_archive.h"
#include "format/format.h"
#include "ground/endian.h"
#include "platform/owners.h"
#include "platform/platform.h"
#include "read/decode_folder.h"
#include "read/entry_layout.h"
#include "read/loaded_archive.h"
#include "scratch.h"

namespace {

// Larger folders are laid out but neither decoded nor extracted, so that
// every input stays fast; the decoders have targets of their own.
constexpr uint64_t kDecodeCap = 4u << 20;

// The fuzzer cannot forge CRC-32 values, so the two header CRCs are made
// right wherever the image has room for them; a mismatch is only a compare,
// covered by the unit tests.
void repair_header_crcs(uint8_t* image, uint64_t size) {
  if (size < kSignatureHeaderSize) return;
  const uint64_t offset = load_le64(image + kNextHeaderOffsetOffset);
  const uint64_t header_size = load_le64(image + kNextHeaderSizeOffset);
  const uint64_t room = size - kSignatureHeaderSize;
  if (offset <= room && header_size <= room - offset) {
    store_le32(image + kNextHeaderCrcOffset,
               crc32_compute(image + kSignatureHeaderSize + offset, header_size));
  }
  store_le32(image + kStartHeaderCrcOffset,
             crc32_compute(image + kNextHeaderOffsetOffset,
                           kSignatureHeaderSize - kNextHeaderOffsetOffset));
}

// True when the folder decodes and the entries are laid out over it.
bool decode_road(const uint8_t* data, size_t size, bool* opened) {
  uint8_t* image = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
  if (image == nullptr) return false;
  if (size > 0) memcpy(image, data, size);
  ScopedRecord<LoadedArchive, free_loaded_archive> archive;
  if (open_archive_image(image, size, archive.get()) != 0) return false;
  *opened = true;
  HeapPtr<uint64_t> sizes;
  const uint64_t file_count = count_file_entries(archive.get());
  if (file_count > 0) {
    sizes.reset(static_cast<uint64_t*>(calloc(file_count, sizeof(uint64_t))));
    if (!sizes) return false;
  }
  if (read_substream_sizes(archive.get(), sizes.get()) != 0) return false;
  if (archive->folder.unpacked_size > kDecodeCap) {
    // As listing does: the layout without the data.
    if (file_count > 0) (void)assign_entry_layout(archive.get(), sizes.get());
    return false;
  }
  if (decode_folder(&archive->folder) != 0) return false;
  return assign_entry_layout(archive.get(), sizes.get()) == 0;
}

// The commands themselves, through the file services.
void run_commands(const uint8_t* data, size_t size, bool extract) {
  const char* path = fuzz_scratch::write_file("archive.7z", data, size);
  (void)list_archive(path);
  if (!extract) return;
  // A fixed output name inside the scratch directory, emptied after each run.
  const std::string output_directory = std::string(fuzz_scratch::directory()) + "/out";
  (void)extract_archive(path, output_directory.c_str());
  fuzz_scratch::remove_tree("out");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_scratch::silence_stdout();
  (void)fuzz_scratch::directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  repair_header_crcs(image.data(), size);
  bool opened = false;
  const bool decoded = decode_road(image.data(), size, &opened);
  if (opened) run_commands(image.data(), size, decoded);
  return 0;
}
