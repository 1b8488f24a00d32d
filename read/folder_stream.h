// One folder decoded as a stream: the caller pulls the main coder's output
// piece by piece, and each coder pulls from the coders and packed streams
// that feed it. Held at once: each LZMA or LZMA2 coder's dictionary ring (no
// larger than its output), a Deflate coder's 32 KiB window (Deflate64: 64
// KiB), a BZip2 coder's block (4 bytes for each of up to 900000), 256 KiB
// per packed stream read from the file, a 64 KiB input buffer per coder, and
// BCJ2's CALL and JUMP streams whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/coder_node.h"
#include "format/folder.h"
#include "read/archive_file.h"
#include "read/pack_node.h"
#include "read/streams_info.h"

inline constexpr uint8_t kFolderNodeCount = kMaxFolderCoders + kMaxFolderPackedStreams;

class FolderStream {
 public:
  FolderStream() = default;
  FolderStream(FolderStream&& other) { *this = static_cast<FolderStream&&>(other); }
  // Takes the stream and leaves other closed.
  FolderStream& operator=(FolderStream&& other);

  // Sets up every coder of the folder (decoding BCJ2's CALL and JUMP
  // streams whole); independent LZMA2 blocks are decoded up to threads at
  // once (0: one per processor). file and streams must outlive the stream.
  [[nodiscard]] int open(ArchiveFile* file, const StreamsInfo* streams, uint64_t folder_index,
                         uint64_t threads = 1);
  // Hands out 1 to capacity (> 0) bytes of the folder's data, or 0 once all of it
  // has come out. Every stream is checked to end where the header says by
  // the pull that hands out the folder's last byte. After a failure the
  // stream gives nothing more.
  [[nodiscard]] int pull(uint8_t* out, size_t capacity, size_t* produced);
  // The same bytes as pull, lent where the main coder holds them whole (up
  // to capacity; *data valid until the next call), else pulled into buffer
  // (up to buffer_size); with their CRC-32 where the main coder had it.
  [[nodiscard]] int lend(uint8_t* buffer, size_t buffer_size, size_t capacity,
                         const uint8_t** data, size_t* produced, LentCrc* crc);
  // The folder's unpack size, and how much of it has come out.
  uint64_t size() const { return size_; }
  uint64_t produced() const { return produced_; }
  // Decrypted: data that fails its checks says the password is wrong.
  bool encrypted() const { return encrypted_; }
  void close();

 private:
  NodePtr nodes_[kFolderNodeCount];  // coders first, then the packed streams
  uint8_t main_ = 0;
  uint64_t size_ = 0;
  uint64_t produced_ = 0;
  bool failed_ = false;
  bool encrypted_ = false;
  const char* path_ = "";  // the archive's, for messages
};

// Decodes the whole folder into a new block (1 byte when empty) by pulling
// the stream in pieces of piece bytes, or an empty owner once the failure is
// recorded.
[[nodiscard]] HeapPtr<uint8_t> pull_whole_folder(ArchiveFile* file, const StreamsInfo* streams,
                                                 uint64_t folder_index, size_t piece);
