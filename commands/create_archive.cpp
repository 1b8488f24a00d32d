#include "commands/create_archive.h"

#include "base/endian.h"
#include "codec/crc32.h"
#include "codec/lzma2_compress.h"
#include "codec/lzma_compress.h"
#include "create/collect_tree.h"
#include "create/stream_cipher.h"
#include "create/header_writer.h"
#include "create/packed_header.h"
#include "create/volume_writer.h"
#include "create/input_set.h"
#include "create/input_stream.h"
#include "format/byte_buffer.h"
#include "format/format.h"
#include "fs/member_names.h"
#include "fs/leftovers.h"
#include "fs/output_file.h"
#include "fs/separators.h"
#include "fs/utf8_path.h"
#include "ground/copy_text.h"
#include "ground/escaped_text.h"
#include "ground/last_error.h"
#include "ground/progress.h"
#include "ground/status_words.h"
#include "ground/warnings.h"
#include "platform/owners.h"

namespace {

// The name the input is stored under: the last component of the input path
// without trailing separators or a volume prefix, or an empty owner once
// the failure is recorded. Empty for ".", ".." and a volume (fs0:), whose children
// are stored under their own names: a root name of "..", "." or "fs0:" would
// make names that extraction refuses.
[[nodiscard]] HeapPtr<char> root_name_of(const char* input_path) {
  size_t end = strlen(input_path);
  while (end != 0 && is_path_separator(input_path[end - 1])) --end;
  if (end == 0) {
    set_error("cannot archive a volume root");
    return HeapPtr<char>();
  }
  size_t start = end;
  while (start != 0 && !is_path_separator(input_path[start - 1]) && input_path[start - 1] != ':')
    --start;
  const size_t length = end - start;
  const char* name = input_path + start;
  const bool dots =
      (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
  const size_t kept = dots ? 0 : length;
  HeapPtr<char> root = copy_text(name, kept);
  if (!root) set_error("out of memory while reading input path");
  return root;
}

[[nodiscard]] int same_file(const char* left, const char* right, bool* same) {
  PoolPtr<CHAR16> a = utf8_path_to_utf16(left);
  if (!a) return 1;
  PoolPtr<CHAR16> b = utf8_path_to_utf16(right);
  if (!b) return 1;
  BOOLEAN result = 0;
  const EFI_STATUS status = TarnelSameFile(a.get(), b.get(), &result);
  if (status_failed(status))
    return fail_status(status, "cannot compare %s with the archive path", left);
  *same = result != 0;
  return 0;
}

[[nodiscard]] int collect_input(InputSet* set, const OutputFile& archive, const char* input_path) {
  HeapPtr<char> root = root_name_of(input_path);
  if (!root) return 1;
  bool is_archive = false;
  if (same_file(input_path, archive.path, &is_archive) != 0) return 1;
  // Writing would replace that file with an archive of nothing.
  if (is_archive) return fail("input path is the archive path");
  set->archive_path = archive.path;
  set->temporary_path = archive.temporary_path;
  set->record_path = archive.record_path;
  const uint64_t before = set->entry_count;
  const uint64_t warned = warning_count();
  if (collect_tree(set, input_path, root.get()) != 0) return 1;
  // An input passed over with a warning has said why it adds nothing.
  if (set->entry_count == before && warning_count() == warned)
    return fail_format("nothing to archive in %s", input_path);
  return 0;
}

// Each input is stored under its own root name, so two with one name would
// mix their trees.
[[nodiscard]] int check_root_names(char* const* inputs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    HeapPtr<char> root(root_name_of(inputs[i]));
    if (!root) return 1;
    for (size_t j = 0; j < i; ++j) {
      HeapPtr<char> earlier(root_name_of(inputs[j]));
      if (!earlier) return 1;
      if (strcmp(root.get(), earlier.get()) == 0)
        return fail_format("inputs %s and %s would both be stored as %s", inputs[j], inputs[i],
                           root[0] == '\0' ? "their contents" : root.get());
    }
  }
  return 0;
}

[[nodiscard]] int collect_inputs(InputSet* set, const OutputFile& archive,
                                 const CommandRequest& request) {
  for (size_t i = 0; i < request.operand_count; ++i) {
    if (collect_input(set, archive, request.operands[i]) != 0) return 1;
  }
  // Every input was passed over with a warning: no archive of nothing.
  if (set->entry_count == 0) return fail("nothing to archive");
  // No name goes in that extraction would refuse.
  return check_member_names(set->entries, set->entry_count);
}

void build_signature_header(uint8_t out[kSignatureHeaderSize], uint64_t packed_size,
                            const ByteBuffer& header) {
  memcpy(out, kSignature, sizeof(kSignature));
  out[kMajorVersionOffset] = kMajorVersion;
  out[kMinorVersionOffset] = kMinorVersion;
  store_le64(out + kNextHeaderOffsetOffset, packed_size);
  store_le64(out + kNextHeaderSizeOffset, header.size);
  store_le32(out + kNextHeaderCrcOffset, crc32_compute(header.data, header.size));
  store_le32(
      out + kStartHeaderCrcOffset,
      crc32_compute(out + kNextHeaderOffsetOffset, kSignatureHeaderSize - kNextHeaderOffsetOffset));
}

// The packed bytes go to the archive as the encoder makes them, through
// the cipher when there is one.
struct PackedOutput {
  ISeqOutStream writer;  // first: the SDK passes its address back
  VolumeWriter* archive;
  uint64_t size;
  StreamCipher* cipher;  // or null
  uint8_t* encrypted;    // kCipherPiece + kAesBlockSize bytes, with a cipher
};

constexpr size_t kCipherPiece = 0x10000;

[[nodiscard]] int write_encrypted(VolumeWriter* archive, StreamCipher* cipher,
                                  const uint8_t* data, size_t size, uint8_t* encrypted) {
  for (size_t at = 0; at < size;) {
    const size_t piece = size - at < kCipherPiece ? size - at : kCipherPiece;
    const size_t count = stream_cipher_take(cipher, data + at, piece, encrypted);
    if (volumes_write(archive, encrypted, count) != 0) return 1;
    at += piece;
  }
  return 0;
}

[[nodiscard]] int finish_encrypted(VolumeWriter* archive, StreamCipher* cipher) {
  uint8_t last[kAesBlockSize];
  const size_t count = stream_cipher_finish(cipher, last);
  return count == 0 ? 0 : volumes_write(archive, last, count);
}

size_t write_packed(void* object, const void* data, size_t size) {
  auto* output = static_cast<PackedOutput*>(object);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (output->cipher != nullptr) {
    if (write_encrypted(output->archive, output->cipher, bytes, size, output->encrypted) != 0) {
      return 0;
    }
  } else if (volumes_write(output->archive, data, size) != 0) {
    return 0;
  }
  output->size += size;
  return size;
}

// What a writes encrypted: the data, and with -mhe=on the header.
struct ArchiveCiphers {
  Password* password;  // null: nothing is encrypted
  bool header;
  StreamCipher data;
  StreamCipher names;
  HeapPtr<uint8_t> buffer;  // kCipherPiece + kAesBlockSize bytes
};

void free_ciphers(ArchiveCiphers* ciphers) {
  stream_cipher_free(&ciphers->data);
  stream_cipher_free(&ciphers->names);
  ciphers->buffer.reset();
}

[[nodiscard]] int begin_ciphers(ArchiveCiphers* ciphers, const char* archive) {
  if (ciphers->password == nullptr) return 0;
  if (stream_cipher_begin(&ciphers->data, ciphers->password, archive) != 0) return 1;
  if (ciphers->header && stream_cipher_begin(&ciphers->names, ciphers->password, archive) != 0) {
    return 1;
  }
  ciphers->buffer.reset(static_cast<uint8_t*>(malloc(kCipherPiece + kAesBlockSize)));
  if (!ciphers->buffer) return fail("out of memory for the encrypted stream");
  return 0;
}

void swap_buffers(ByteBuffer* left, ByteBuffer* right) {
  const ByteBuffer kept = *left;
  *left = *right;
  *right = kept;
}

// The header after the data, LZMA-encoded when that and the record that
// points at it take fewer bytes than the plain form, encrypted with
// -mhe=on; returns the next header's offset.
[[nodiscard]] int write_next_header(VolumeWriter* archive, ArchiveCiphers* ciphers,
                                    uint64_t packed_size, const ByteBuffer& header,
                                    ByteBuffer* next, uint64_t* next_offset) {
  StreamCipher* names =
      ciphers->password != nullptr && ciphers->header ? &ciphers->names : nullptr;
  uint8_t props[kLzmaPropertySize];
  uint64_t lzma_size = 0;
  const HeapPtr<uint8_t> lzma = lzma_compress(header.data, header.size, &lzma_size, props);
  if (!lzma) return 1;
  const FolderCoder coder = lzma1_coder(props);
  const uint32_t crc = crc32_compute(header.data, header.size);
  ScopedRecord<ByteBuffer, free_byte_buffer> packed_next;
  if (describe_header(next, packed_size, header, crc, nullptr, 0, names) != 0 ||
      describe_header(packed_next.get(), packed_size, header, crc, &coder, lzma_size, names) !=
          0) {
    return 1;
  }
  const uint64_t plain_stored = names != nullptr ? header.size : 0;
  const bool packed =
      header_cost(lzma_size, *packed_next, names) < header_cost(plain_stored, *next, names);
  if (packed) swap_buffers(next, packed_next.get());
  const uint8_t* stored = packed ? lzma.get() : header.data;
  const uint64_t stored_size = packed ? lzma_size : plain_stored;
  *next_offset = packed_size;
  if (names != nullptr) {
    if (write_encrypted(archive, names, stored, stored_size, ciphers->buffer.get()) != 0 ||
        finish_encrypted(archive, names) != 0) {
      return 1;
    }
    *next_offset += names->encrypted_size;
  } else if (stored_size != 0) {
    if (volumes_write(archive, stored, stored_size) != 0) return 1;
    *next_offset += stored_size;
  }
  return 0;
}

// Placeholder signature header, then the packed stream straight from the
// files; the header and the real signature header once the sizes and CRCs
// are known.
[[nodiscard]] int write_archive(VolumeWriter* archive, InputSet* set, const CreateOptions& options,
                                ArchiveCiphers* ciphers) {
  uint8_t signature[kSignatureHeaderSize] = {};
  if (volumes_write(archive, signature, kSignatureHeaderSize) != 0) return 1;
  InputStream input;
  input_stream_begin(&input, set);
  StreamCipher* data_cipher = ciphers->password != nullptr ? &ciphers->data : nullptr;
  PackedOutput output{{write_packed}, archive, 0, data_cipher, ciphers->buffer.get()};
  uint8_t props[kLzmaPropertySize];
  progress_begin("Compressing", set->data_size);
  const int encoded =
      options.lzma2_blocks
          ? lzma2_encode_blocks(&input.reader, &output.writer, set->data_size, options.threads,
                                props)
          : lzma_encode_stream(&input.reader, &output.writer, set->data_size, props);
  progress_end();
  if (encoded != 0) return 1;
  if (!input_stream_done(input)) {
    return fail_format("the encoder stopped before the end of the input of %s", archive->path);
  }

  uint64_t packed_size = output.size;
  CipherStage stage{};
  if (data_cipher != nullptr) {
    if (finish_encrypted(archive, data_cipher) != 0) return 1;
    packed_size = data_cipher->encrypted_size;
    stage = stream_cipher_stage(data_cipher);
  }
  ScopedRecord<ByteBuffer, free_byte_buffer> header;
  const FolderCoder coder = options.lzma2_blocks ? lzma2_coder(props) : lzma1_coder(props);
  if (write_header(header.get(), set, packed_size, coder,
                   data_cipher != nullptr ? &stage : nullptr) != 0) {
    return 1;
  }
  ScopedRecord<ByteBuffer, free_byte_buffer> next;
  uint64_t next_offset = 0;
  if (write_next_header(archive, ciphers, packed_size, *header, next.get(), &next_offset) != 0) {
    return 1;
  }
  if (volumes_write(archive, next->data, next->size) != 0) return 1;
  build_signature_header(signature, next_offset, *next);
  if (volumes_write_at_start(archive, signature, kSignatureHeaderSize) != 0) return 1;
  return volumes_commit(archive);
}

}  // namespace

int create_archive(const CommandRequest& request) {
  if (check_root_names(request.operands, request.operand_count) != 0) return 1;
  ScopedRecord<Password, password_wipe> password;
  ScopedRecord<ArchiveCiphers, free_ciphers> ciphers;
  if (request.password != nullptr || request.ask_password) {
    if (request.password != nullptr && password_give(password.get(), request.password) != 0) {
      return 1;
    }
    ciphers->password = password.get();
    ciphers->header = request.create.encrypt_header;
  }
  // Before anything is written: no random source, no archive.
  if (begin_ciphers(ciphers.get(), request.archive) != 0) return 1;
  // What a stopped run left beside the archive first, then the new one:
  // made before the input is read, so that a path that cannot be written
  // fails early; removed on every failure, the old archive untouched.
  if (settle_leftovers(request.archive) != 0) return 1;
  ScopedRecord<VolumeWriter, volumes_abandon> archive;
  if (volumes_begin(archive.get(), request.archive, request.create.volume_size) != 0) return 1;
  InputSet set;
  set.store_times = request.store_times;
  set.store_attributes = request.store_attributes;
  if (collect_inputs(&set, archive->volumes[0], request) != 0) return 1;

  if (write_archive(archive.get(), &set, request.create, ciphers.get()) != 0) return 1;

  printf("Added %lu %s (%llu bytes) to ", static_cast<unsigned long>(set.entry_count),
         set.entry_count == 1 ? "entry" : "entries",
         static_cast<unsigned long long>(set.data_size));
  print_escaped(archive->volumes[0].path);
  if (archive->volume_size != 0) {
    printf(" and %llu more volumes", static_cast<unsigned long long>(archive->count - 1));
  }
  printf("\n");
  return 0;
}
