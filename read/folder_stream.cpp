// Each coder is a node pulled by the one it feeds; the chain is at most
// kMaxFolderCoders coders plus a packed stream deep, so pulls recurse no
// deeper than that whatever the input.
#include "read/folder_stream.h"

#include <utility>

#include "base/endian.h"
#include "codec/aes_decoder.h"
#include "codec/aes_node.h"
#include "codec/bcj2_decoder.h"
#include "codec/branch_node.h"
#include "codec/copy_node.h"
#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"
#include "codec/stepped_stream.h"
#include "ground/error_kind.h"
#include "ground/last_error.h"
#include "ground/size_text.h"
#include "read/folder_graph.h"
#include "read/password.h"

namespace {

size_t smaller(uint64_t a, size_t b) { return a < b ? static_cast<size_t>(a) : b; }

struct Builder {
  ArchiveFile* file;
  const StreamsInfo* streams;
  const Folder* folder;
  NodePtr* nodes;
  uint64_t threads;
};

int build_coder(Builder* builder, uint8_t coder);

// Decrypted with the wrong key, the data is noise to the decoders; a failure
// of the machine (memory, a read, Ctrl-C) keeps its own words.
int decode_failure(bool encrypted, const char* archive) {
  if (!encrypted || last_error_kind() != ErrorKind::data) return 1;
  return fail_wrong_password(archive);
}

// The node that feeds input, built with everything behind it.
int build_input(Builder* builder, uint8_t input, CoderNode** ret_node) {
  const Folder* folder = builder->folder;
  const int source = folder_input_source(folder, input);
  if (source >= 0) {
    if (build_coder(builder, static_cast<uint8_t>(source)) != 0) return 1;
    *ret_node = builder->nodes[source].get();
    return 0;
  }
  const int pack_index = folder_input_pack(folder, input);
  if (pack_index < 0) return fail("malformed 7z header: a coder input fed by no stream");
  NodePtr* slot = &builder->nodes[kMaxFolderCoders + pack_index];
  *slot = pack_node(builder->file, &builder->streams->packs[folder->first_pack + pack_index]);
  if (!*slot) return 1;
  *ret_node = slot->get();
  return 0;
}

// Decodes a small input (BCJ2's CALL or JUMP) into a block of its own and
// releases the nodes that made it: nothing else uses them.
int pull_input_whole(Builder* builder, uint8_t input, HeapPtr<uint8_t>* ret_data,
                     uint64_t* ret_size) {
  bool was_built[kFolderNodeCount];
  for (uint8_t i = 0; i < kFolderNodeCount; ++i) was_built[i] = static_cast<bool>(builder->nodes[i]);
  CoderNode* node = nullptr;
  int status = build_input(builder, input, &node);
  if (status == 0) {
    *ret_size = node->size;
    ret_data->reset(static_cast<uint8_t*>(malloc(node->size == 0 ? 1 : node->size)));
    if (!*ret_data) status = fail("out of memory for decompressed data");
  }
  if (status == 0 && node_pull_exactly(node, ret_data->get(), *ret_size) != 0) {
    status = decode_failure(folder_is_encrypted(builder->folder), builder->file->path());
  }
  for (uint8_t i = 0; i < kFolderNodeCount; ++i) {
    if (!was_built[i]) builder->nodes[i].reset();
  }
  return status;
}

NodePtr build_bcj2(Builder* builder, const FolderCoder* record, uint64_t size) {
  HeapPtr<uint8_t> call;
  HeapPtr<uint8_t> jump;
  uint64_t call_size = 0;
  uint64_t jump_size = 0;
  const uint8_t first = record->first_input;
  if (pull_input_whole(builder, static_cast<uint8_t>(first + 1), &call, &call_size) != 0 ||
      pull_input_whole(builder, static_cast<uint8_t>(first + 2), &jump, &jump_size) != 0) {
    return NodePtr();
  }
  CoderNode* main = nullptr;
  CoderNode* range = nullptr;
  if (build_input(builder, first, &main) != 0) return NodePtr();
  if (build_input(builder, static_cast<uint8_t>(first + 3), &range) != 0) return NodePtr();
  return bcj2_node(main, range, std::move(call), call_size,
                   std::move(jump), jump_size, size);
}

NodePtr build_aes(const Builder* builder, const FolderCoder* record, uint64_t size,
                  CoderNode* input) {
  AesProperties properties{};
  if (aes_parse_properties(record->properties, record->property_size, &properties) != 0) {
    return NodePtr();
  }
  uint8_t key[kAes256KeySize];
  if (password_key(builder->file->password(), builder->file->path(), &properties, key) != 0) {
    return NodePtr();
  }
  return aes_node(key, properties.iv, size, input);
}

// The node of a coder of one input.
NodePtr build_single(const Builder* builder, const FolderCoder* record, uint64_t size,
                     CoderNode* input) {
  const Folder* folder = builder->folder;
  // What the decoders' messages call the data: the archive's path.
  const char* name = builder->file->path();
  switch (record->method) {
    case Method::copy:
      return copy_node(size, input);
    case Method::lzma:
      return lzma_node(record->properties, size, input, name);
    case Method::lzma2:
      return lzma2_node(record->properties[0], size, input, name, builder->threads);
    case Method::aes256:
      return build_aes(builder, record, size, input);
    default:
      break;
  }
  SteppedMethod stepped{};
  if (folder_stepped_method(record->method, &stepped)) {
    return stepped_node(stepped, record->properties, record->property_size, size, input, name);
  }
  if (!is_branch_filter(record->method)) {
    (void)check_folder_methods(folder);
    return NodePtr();
  }
  const uint32_t start = record->property_size == 4 ? load_le32(record->properties) : 0;
  return branch_node(folder_branch_arch(record->method), start, size, input);
}

int build_coder(Builder* builder, uint8_t coder) {
  const Folder* folder = builder->folder;
  const FolderCoder* record = &folder->coders[coder];
  const uint64_t size = folder->unpack_sizes[coder];
  NodePtr node;
  if (record->method == Method::bcj2) {
    node = build_bcj2(builder, record, size);
  } else {
    CoderNode* input = nullptr;
    if (build_input(builder, record->first_input, &input) != 0) return 1;
    node = build_single(builder, record, size, input);
  }
  if (!node) return 1;
  builder->nodes[coder] = std::move(node);
  return 0;
}

}  // namespace

int FolderStream::open(ArchiveFile* file, const StreamsInfo* streams, uint64_t folder_index,
                       uint64_t threads) {
  close();
  const Folder* folder = &streams->folders[folder_index];
  if (check_folder_methods(folder) != 0) return 1;
  main_ = folder->main_coder;
  size_ = folder_unpack_size(folder);
  encrypted_ = folder_is_encrypted(folder);
  path_ = file->path();
  Builder builder{file, streams, folder, nodes_, threads};
  if (build_coder(&builder, main_) != 0) {
    close();
    return 1;
  }
  return 0;
}

int FolderStream::pull(uint8_t* out, size_t capacity, size_t* produced) {
  const uint8_t* data = nullptr;
  if (lend(out, capacity, capacity, &data, produced, nullptr) != 0) return 1;
  if (data != out) memcpy(out, data, *produced);
  return 0;
}

int FolderStream::lend(uint8_t* buffer, size_t buffer_size, size_t capacity,
                       const uint8_t** data, size_t* produced, LentCrc* crc) {
  *produced = 0;
  if (failed_ || !nodes_[main_]) return fail("folder stream used after a failure");
  if (node_lend(nodes_[main_].get(), buffer, buffer_size, capacity, data, produced, crc) != 0) {
    failed_ = true;
    *produced = 0;
    return decode_failure(encrypted_, path_);
  }
  produced_ += *produced;
  return 0;
}

FolderStream& FolderStream::operator=(FolderStream&& other) {
  if (this == &other) return *this;
  for (uint8_t i = 0; i < kFolderNodeCount; ++i) nodes_[i] = std::move(other.nodes_[i]);
  main_ = other.main_;
  size_ = other.size_;
  produced_ = other.produced_;
  failed_ = other.failed_;
  encrypted_ = other.encrypted_;
  path_ = other.path_;
  other.close();
  return *this;
}

void FolderStream::close() {
  for (NodePtr& node : nodes_) node.reset();
  size_ = 0;
  produced_ = 0;
  failed_ = false;
  encrypted_ = false;
}

namespace {

// The block grows with the bytes that really come out, so that a size the
// header merely claims is never allocated up front.
constexpr uint64_t kFirstWholeBlock = 0x100000;

bool grow_block(HeapPtr<uint8_t>* data, uint64_t* capacity, uint64_t size) {
  const uint64_t next = *capacity > size / 2 ? size : *capacity * 2;
  auto* grown = static_cast<uint8_t*>(realloc(data->get(), next));
  if (grown == nullptr) return false;
  (void)data->release();
  data->reset(grown);
  *capacity = next;
  return true;
}

}  // namespace

HeapPtr<uint8_t> pull_whole_folder(ArchiveFile* file, const StreamsInfo* streams,
                                   uint64_t folder_index, size_t piece) {
  FolderStream stream;
  if (stream.open(file, streams, folder_index) != 0) return HeapPtr<uint8_t>();
  const uint64_t size = stream.size();
  uint64_t capacity = size < kFirstWholeBlock ? (size == 0 ? 1 : size) : kFirstWholeBlock;
  HeapPtr<uint8_t> data(static_cast<uint8_t*>(malloc(capacity)));
  uint64_t done = 0;
  for (;;) {
    if (!data || (done == capacity && !grow_block(&data, &capacity, size))) {
      // The program pulls only the encoded header whole.
      set_error_format("not enough memory for the %s header of %s", size_text(size).text,
                       file->path());
      return HeapPtr<uint8_t>();
    }
    size_t count = 0;
    const size_t room = smaller(capacity - done, piece);
    if (stream.pull(data.get() + done, room == 0 ? 1 : room, &count) != 0) {
      return HeapPtr<uint8_t>();
    }
    done += count;
    if (count == 0 || done == size) break;
  }
  // The last byte's pull checked every stream's end; a folder that ends
  // early gives 0 before its size.
  if (done != size) {
    set_error("folder stream ended before the folder's unpack size");
    return HeapPtr<uint8_t>();
  }
  return data;
}
