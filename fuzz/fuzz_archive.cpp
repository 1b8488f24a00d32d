// The reading road of l and x from the fuzzer's bytes, taken as an archive
// file image: open (streams, folder graphs, entries and their layout) and the
// decoding of every folder in memory; then list_archive on a scratch copy of
// an image that opens, and extract_archive (name rules, output paths, file
// CRCs, the writes) into a scratch directory for one whose folders decode. The two header CRCs of
// the input are made right first, so an artifact is opened by tarnel only after the same repair.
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

// True when every folder decodes and matches its CRC; larger archives are
// only opened, as listing does.
bool decode_road(const uint8_t* data, size_t size, bool* opened) {
  uint8_t* image = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
  if (image == nullptr) return false;
  if (size > 0) memcpy(image, data, size);
  LoadedArchive archive;
  if (open_archive_image(image, size, &archive) != 0) return false;
  *opened = true;
  const StreamsInfo* streams = &archive.streams;
  uint64_t total = 0;
  for (uint64_t i = 0; i < streams->folder_count; ++i) {
    total += folder_unpack_size(&streams->folders[i]);
  }
  if (total > kDecodeCap) return false;
  for (uint64_t i = 0; i < streams->folder_count; ++i) {
    HeapPtr<uint8_t> folder = decode_folder(archive.file_image + kSignatureHeaderSize, streams, i);
    if (!folder || !folder_crc_matches(&streams->folders[i], folder.get())) return false;
  }
  return true;
}

// The commands themselves, through the file services.
void run_commands(const uint8_t* data, size_t size, bool extract) {
  const char* path = fuzz_scratch::write_file("archive.7z", data, size);
  (void)list_archive(plain_request(CommandKind::list, path));
  if (!extract) return;
  // A fixed output name inside the scratch directory, emptied after each run.
  const std::string output_directory = std::string(fuzz_scratch::directory()) + "/out";
  CommandRequest request = plain_request(CommandKind::extract, path);
  request.output_directory = output_directory.c_str();
  (void)extract_archive(request);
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
