/*
 * Spreads one run of bytes over output files of a fixed size, or sends it to a single file when
 * the volume size is 0. Writes go to the last volume and open the next when it is full; the start
 * of the first can be rewritten later. Commit puts the files in place in order, and abandon must
 * follow to release the array.
 */
#include "create/volume_writer.h"

#include "fs/largest_file.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

// NAME.00N; numbers past 999 simply grow longer, as 7-Zip's do.
char* volume_path(const char* path, uint64_t number) {
  const size_t length = strlen(path);
  // Room for the dot, the 20 digits of the largest 64-bit number, and the NUL.
  const size_t capacity = length + 22;
  char* name = static_cast<char*>(malloc(capacity));
  if (name == nullptr) return nullptr;
  snprintf(name, capacity, "%s.%03llu", path, static_cast<unsigned long long>(number));
  return name;
}

int open_next_volume(VolumeWriter* writer) {
  if (writer->count == writer->capacity) {
    // Grows 4, 8, 16 and so on. The record changes only once realloc has succeeded, so on failure
    // it still owns the old array. Growth can move the array, so no OutputFile pointer may be kept
    // across this call.
    const uint64_t capacity = writer->capacity == 0 ? 4 : writer->capacity * 2;
    void* grown = realloc(writer->volumes, capacity * sizeof(OutputFile));
    if (grown == nullptr) return fail("out of memory for the archive's volumes");
    writer->volumes = static_cast<OutputFile*>(grown);
    writer->capacity = capacity;
  }
  OutputFile* volume = &writer->volumes[writer->count];
  *volume = OutputFile{};
  // Counted before it is opened, so that volumes_abandon also covers a volume whose output_begin
  // failed. The count is now also this volume's number: volumes[0] is .001.
  ++writer->count;
  if (writer->volume_size == 0) return output_begin(volume, writer->path);
  HeapPtr<char> name(volume_path(writer->path, writer->count));
  if (!name) return fail("out of memory for the archive's volumes");
  return output_begin(volume, name.get());
}

// What an earlier, longer set of volumes left behind NAME.00N, removed
// until the first number that is not there.
int remove_stale_volumes(const VolumeWriter* writer) {
  // After a commit of three volumes, old files .004, .005 and .007 lose .004 and .005; the gap at
  // .006 ends the search and .007 stays.
  for (uint64_t number = writer->count + 1;; ++number) {
    HeapPtr<char> name(volume_path(writer->path, number));
    if (!name) return fail("out of memory for the archive's volumes");
    PoolPtr<CHAR16> wide(utf8_path_to_utf16(name.get()));
    if (!wide) return 1;
    ShellFile old;
    const EFI_STATUS status = ShellOpenFileByName(
        wide.get(), old.out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
    if (status == EFI_NOT_FOUND) return 0;
    if (status_failed(status) || status_failed(ShellDeleteFile(old.out()))) {
      return fail_format("cannot remove the old volume %s", name.get());
    }
    // ShellDeleteFile has closed the handle already; without this the owner would close it a
    // second time.
    old.forget();
  }
}

}  // namespace

int volumes_begin(VolumeWriter* writer, const char* path, uint64_t volume_size) {
  *writer = VolumeWriter{};
  writer->path = path;
  writer->volume_size = volume_size;
  // Checked before the first file is made, so a refused size leaves nothing behind.
  if (check_volume_size_fits(volume_size) != 0) return 1;
  return open_next_volume(writer);
}

int volumes_write(VolumeWriter* writer, const void* data, uint64_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    uint64_t piece = size;
    if (writer->volume_size == 0 && check_archive_fits(writer->path, writer->size + size) != 0) {
      return 1;
    }
    if (writer->volume_size != 0) {
      // Bytes in the current volume: with volumes of 100 bytes, 250 written and three open, 250 -
      // 200 = 50 are used and at most 50 more fit.
      const uint64_t used = writer->size - (writer->count - 1) * writer->volume_size;
      // A full volume is followed by another only when more bytes arrive, so an archive of exactly
      // 200 bytes ends with two volumes and no empty third.
      if (used == writer->volume_size) {
        if (open_next_volume(writer) != 0) return 1;
        continue;
      }
      if (piece > writer->volume_size - used) piece = writer->volume_size - used;
    }
    if (output_write(&writer->volumes[writer->count - 1], bytes, piece) != 0) return 1;
    writer->size += piece;
    bytes += piece;
    size -= piece;
  }
  return 0;
}

int volumes_write_at_start(VolumeWriter* writer, const void* data, uint64_t size) {
  if (writer->volume_size != 0 && size > writer->volume_size) {
    return fail("internal error: a volume smaller than the signature header");
  }
  // These bytes replace earlier ones, so the total in writer->size must not grow.
  return output_write_at(&writer->volumes[0], 0, data, size);
}

int volumes_commit(VolumeWriter* writer) {
  for (uint64_t i = 0; i < writer->count; ++i) {
    if (output_commit(&writer->volumes[i]) != 0) return 1;
  }
  // Old volumes go only after every new one is in place.
  return writer->volume_size == 0 ? 0 : remove_stale_volumes(writer);
}

void volumes_abandon(VolumeWriter* writer) {
  for (uint64_t i = 0; i < writer->count; ++i) output_abandon(&writer->volumes[i]);
  free(writer->volumes);
  *writer = VolumeWriter{};
}
