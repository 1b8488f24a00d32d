#include "read/decode_folder.h"

#include "codec/lzma2_decoder.h"
#include "codec/lzma_compress.h"
#include "codec/lzma_sdk.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "platform/platform.h"

void free_solid_folder(SolidFolder* folder) {
  free(folder->unpacked_data);
  *folder = SolidFolder{};
}

int decode_folder(SolidFolder* folder) {
  folder->unpacked_data =
      static_cast<uint8_t*>(malloc(folder->unpacked_size == 0 ? 1 : folder->unpacked_size));
  if (folder->unpacked_data == nullptr) return fail("out of memory for decompressed data");
  if (folder->method == kMethodLzma2) return decode_lzma2(folder);

  SizeT out_length = folder->unpacked_size;
  SizeT in_length = folder->packed_size;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes result =
      LzmaDecode(folder->unpacked_data, &out_length, folder->packed_data, &in_length,
                 folder->coder_props, kLzmaPropertySize, LZMA_FINISH_ANY, &status, sdk_allocator());
  if (result == SZ_OK && in_length == folder->packed_size && out_length == folder->unpacked_size) {
    return 0;
  }
  return fail_format("LZMA decode failed: r=%d in=%llu/%llu out=%llu/%llu s=%d", result,
                     static_cast<unsigned long long>(in_length),
                     static_cast<unsigned long long>(folder->packed_size),
                     static_cast<unsigned long long>(out_length),
                     static_cast<unsigned long long>(folder->unpacked_size),
                     static_cast<int>(status));
}
