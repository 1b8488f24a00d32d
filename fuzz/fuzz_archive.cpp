// The reading road of l and x from the fuzzer's bytes, taken as an archive
// file: list_archive and extract_archive (header, folder graphs, entries and
// their layout, each file's folder pulled through its coder nodes, name rules,
// output paths, file CRCs, the writes into a scratch directory) on every
// input. The two header CRCs of the input are made right first, so an
// artifact is opened by tarnel only after the same repair.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/endian.h"
#include "codec/crc32.h"
#include "commands/extract_archive.h"
#include "commands/list_archive.h"
#include "format/format.h"
#include "scratch.h"

namespace {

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

// The commands themselves, through the file services.
void run_commands(const uint8_t* data, size_t size) {
  const char* path = fuzz_scratch::write_file("archive.7z", data, size);
  (void)list_archive(plain_request(CommandKind::list, path));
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
  run_commands(image.data(), size);
  return 0;
}
