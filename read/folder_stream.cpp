// Each coder is a node pulled by the one it feeds; the chain is at most
// kMaxFolderCoders coders plus a packed stream deep, so pulls recurse no
// deeper than that whatever the input.
#include "read/folder_stream.h"

#include "codec/bcj2_decoder.h"
#include "codec/branch_filter.h"
#include "codec/crc32.h"
#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"
#include "format/format.h"
#include "ground/endian.h"
#include "ground/last_error.h"
#include "ground/size_text.h"
#include "read/folder_graph.h"
#include "read/start_header.h"

namespace {

constexpr size_t kFilterBufferSize = 0x10000;
constexpr uint8_t kNodeCount = kMaxFolderCoders + kMaxFolderPackedStreams;

enum class NodeKind : uint8_t { unused, pack, copy, lzma, lzma2, branch, bcj2 };

}  // namespace

struct StreamNode {
  NodeKind kind;
  uint64_t size;  // every byte it gives
  uint64_t given;
  StreamNode* input;  // copy and branch filters
  // A packed stream.
  PackedArea area;
  uint64_t offset;  // counted from the end of the signature header
  bool has_crc;
  uint32_t crc;
  uint32_t running_crc;
  uint64_t read;  // from the area so far
  uint8_t* buffer;
  size_t start;  // buffered bytes not yet given: buffer[start, end)
  size_t end;
  // A branch filter: buffer[start, final) is ready, buffer[final, end) waits
  // for the bytes after it.
  BranchFilter filter;
  size_t final;
  uint64_t taken;  // from the input so far
  // Decoders.
  LzmaStream lzma;
  Lzma2Stream lzma2;
  Bcj2Stream bcj2;
  uint8_t* call;
  uint8_t* jump;
};

namespace {

int node_pull(StreamNode* node, uint8_t* out, size_t capacity, size_t* produced);

int source_pull(void* context, uint8_t* out, size_t capacity, size_t* produced) {
  return node_pull(static_cast<StreamNode*>(context), out, capacity, produced);
}

ByteSource source_of(StreamNode* node) { return ByteSource{source_pull, node}; }

size_t smaller(uint64_t a, size_t b) { return a < b ? static_cast<size_t>(a) : b; }

int refill_pack(StreamNode* node) {
  const size_t count = smaller(node->size - node->read, kPackedReadPiece);
  const uint64_t at = node->offset + node->read;
  if (node->area.memory != nullptr) {
    node->buffer = const_cast<uint8_t*>(node->area.memory + at);
  } else if (node->area.file->read_at(kSignatureHeaderSize + at, node->buffer, count) != 0) {
    return 1;
  }
  node->start = 0;
  node->end = count;
  node->read += count;
  node->running_crc = crc32_update(node->running_crc, node->buffer, count);
  if (node->read == node->size && node->has_crc && node->running_crc != node->crc) {
    return fail("packed stream CRC mismatch");
  }
  return 0;
}

int pull_pack(StreamNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  if (node->start == node->end && node->read < node->size && refill_pack(node) != 0) return 1;
  const size_t count = smaller(node->end - node->start, capacity);
  memcpy(out, node->buffer + node->start, count);
  node->start += count;
  *produced = count;
  return 0;
}

// Moves the waiting bytes to the front and appends more from the input;
// at the input's end the waiting bytes are final as they are.
int refill_filter(StreamNode* node) {
  const size_t waiting = node->end - node->final;
  memmove(node->buffer, node->buffer + node->final, waiting);
  node->start = 0;
  node->final = 0;
  node->end = waiting;
  // One piece of the input is enough to go on with.
  if (node->end < kFilterBufferSize && node->taken < node->input->size) {
    size_t got = 0;
    if (node_pull(node->input, node->buffer + node->end,
                  smaller(node->input->size - node->taken, kFilterBufferSize - node->end),
                  &got) != 0) {
      return 1;
    }
    if (got == 0) return fail("a coder's input stream ended before its size");
    node->end += got;
    node->taken += got;
  }
  if (node->taken == node->input->size) {
    node->final = node->end;
    // The bytes at the end, too few for an instruction, stay as they are.
    (void)branch_filter_decode(&node->filter, node->buffer, node->end);
  } else {
    node->final = branch_filter_decode(&node->filter, node->buffer, node->end);
  }
  return 0;
}

int pull_filter(StreamNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  while (node->start == node->final && node->given < node->size) {
    if (refill_filter(node) != 0) return 1;
  }
  const size_t count = smaller(node->final - node->start, capacity);
  memcpy(out, node->buffer + node->start, count);
  node->start += count;
  *produced = count;
  return 0;
}

int node_pull(StreamNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  *produced = 0;
  int result = 0;
  switch (node->kind) {
    case NodeKind::pack:
      result = pull_pack(node, out, capacity, produced);
      break;
    case NodeKind::copy:
      result = node_pull(node->input, out, capacity, produced);
      break;
    case NodeKind::branch:
      result = pull_filter(node, out, capacity, produced);
      break;
    case NodeKind::lzma:
      result = lzma_stream_pull(&node->lzma, out, capacity, produced);
      break;
    case NodeKind::lzma2:
      result = lzma2_stream_pull(&node->lzma2, out, capacity, produced);
      break;
    case NodeKind::bcj2:
      result = bcj2_stream_pull(&node->bcj2, out, capacity, produced);
      break;
    case NodeKind::unused:
      return fail("internal error: a folder stream node was not set up");
  }
  node->given += *produced;
  return result;
}

void free_node(StreamNode* node) {
  if (node->kind == NodeKind::unused) return;
  if (node->kind == NodeKind::pack && node->area.memory == nullptr) free(node->buffer);
  if (node->kind == NodeKind::branch) free(node->buffer);
  lzma_stream_free(&node->lzma);
  lzma2_stream_free(&node->lzma2);
  bcj2_stream_free(&node->bcj2);
  free(node->call);
  free(node->jump);
  *node = StreamNode{};
}

struct Builder {
  PackedArea area;
  const StreamsInfo* streams;
  const Folder* folder;
  StreamNode* nodes;
};

int build_coder(Builder* builder, uint8_t coder);

// What the decoders' messages call the data: the archive's path.
const char* area_name(PackedArea area) {
  return area.file != nullptr ? area.file->path() : kArchiveImageName;
}

// The node that feeds input, built with everything behind it.
int build_input(Builder* builder, uint8_t input, StreamNode** ret_node) {
  const Folder* folder = builder->folder;
  const int source = folder_input_source(folder, input);
  if (source >= 0) {
    *ret_node = &builder->nodes[source];
    return build_coder(builder, static_cast<uint8_t>(source));
  }
  const int pack_index = folder_input_pack(folder, input);
  if (pack_index < 0) return fail("malformed 7z header: a coder input fed by no stream");
  StreamNode* node = &builder->nodes[kMaxFolderCoders + pack_index];
  *ret_node = node;
  const PackStream* pack = &builder->streams->packs[folder->first_pack + pack_index];
  node->kind = NodeKind::pack;
  node->size = pack->size;
  node->area = builder->area;
  node->offset = pack->offset;
  node->has_crc = pack->has_crc;
  node->crc = pack->crc;
  if (builder->area.memory == nullptr) {
    node->buffer = static_cast<uint8_t*>(malloc(kPackedReadPiece));
    if (node->buffer == nullptr) return fail("out of memory for decompressed data");
  }
  return 0;
}

// Decodes a small input (BCJ2's CALL or JUMP) into a block of its own and
// releases the coders that made it.
int pull_input_whole(Builder* builder, uint8_t input, uint8_t** ret_data, uint64_t* ret_size) {
  StreamNode* node = nullptr;
  int status = build_input(builder, input, &node);
  if (status == 0) {
    *ret_size = node->size;
    *ret_data = static_cast<uint8_t*>(malloc(node->size == 0 ? 1 : node->size));
    if (*ret_data == nullptr) status = fail("out of memory for decompressed data");
  }
  uint64_t done = 0;
  // Pulled until it gives nothing more: that last pull checks the ends.
  while (status == 0) {
    size_t count = 0;
    status = node_pull(node, *ret_data + done, smaller(node->size - done, SIZE_MAX), &count);
    done += count;
    if (count == 0) break;
  }
  if (status == 0 && done != *ret_size) {
    status = fail("a coder's input stream ended before its size");
  }
  // The coders behind the input form a chain (BCJ2 behind BCJ2 aside, left
  // to close): nothing else uses them.
  while (node != nullptr) {
    StreamNode* next = node->input;
    free_node(node);
    node = next;
  }
  return status;
}

int build_coder(Builder* builder, uint8_t coder) {
  const Folder* folder = builder->folder;
  const FolderCoder* record = &folder->coders[coder];
  StreamNode* node = &builder->nodes[coder];
  node->size = folder->unpack_sizes[coder];
  if (record->method == Method::bcj2) {
    uint64_t call_size = 0;
    uint64_t jump_size = 0;
    node->kind = NodeKind::bcj2;
    const uint8_t first = record->first_input;
    if (pull_input_whole(builder, static_cast<uint8_t>(first + 1), &node->call, &call_size) != 0 ||
        pull_input_whole(builder, static_cast<uint8_t>(first + 2), &node->jump, &jump_size) != 0) {
      return 1;
    }
    StreamNode* main = nullptr;
    StreamNode* range = nullptr;
    if (build_input(builder, first, &main) != 0) return 1;
    if (build_input(builder, static_cast<uint8_t>(first + 3), &range) != 0) return 1;
    return bcj2_stream_init(&node->bcj2, source_of(main), main->size, source_of(range), range->size,
                            node->call, call_size, node->jump, jump_size, node->size);
  }
  StreamNode* input = nullptr;
  if (build_input(builder, record->first_input, &input) != 0) return 1;
  node->input = input;
  switch (record->method) {
    case Method::copy:
      node->kind = NodeKind::copy;
      return 0;
    case Method::lzma:
      node->kind = NodeKind::lzma;
      node->lzma.name = area_name(builder->area);
      return lzma_stream_init(&node->lzma, record->properties, node->size, source_of(input),
                              input->size);
    case Method::lzma2:
      node->kind = NodeKind::lzma2;
      node->lzma2.name = area_name(builder->area);
      return lzma2_stream_init(&node->lzma2, record->properties[0], node->size, source_of(input),
                               input->size);
    default:
      break;
  }
  if (!is_branch_filter(record->method)) return check_folder_methods(folder);
  node->kind = NodeKind::branch;
  const uint32_t start = record->property_size == 4 ? load_le32(record->properties) : 0;
  branch_filter_init(&node->filter, folder_branch_arch(record->method), start);
  node->buffer = static_cast<uint8_t*>(malloc(kFilterBufferSize));
  return node->buffer != nullptr ? 0 : fail("out of memory for decompressed data");
}

}  // namespace

int FolderStream::open(PackedArea area, const StreamsInfo* streams, uint64_t folder_index) {
  close();
  const Folder* folder = &streams->folders[folder_index];
  if (check_folder_methods(folder) != 0) return 1;
  nodes_ = static_cast<StreamNode*>(calloc(kNodeCount, sizeof(StreamNode)));
  if (nodes_ == nullptr) return fail("out of memory for decompressed data");
  main_ = folder->main_coder;
  size_ = folder_unpack_size(folder);
  Builder builder{area, streams, folder, nodes_};
  if (build_coder(&builder, main_) != 0) {
    close();
    return 1;
  }
  return 0;
}

int FolderStream::pull(uint8_t* out, size_t capacity, size_t* produced) {
  *produced = 0;
  if (failed_ || nodes_ == nullptr) return fail("folder stream used after a failure");
  if (node_pull(&nodes_[main_], out, capacity, produced) != 0) {
    failed_ = true;
    *produced = 0;
    return 1;
  }
  produced_ += *produced;
  return 0;
}

void FolderStream::close() {
  if (nodes_ != nullptr) {
    for (uint8_t i = 0; i < kNodeCount; ++i) free_node(&nodes_[i]);
    free(nodes_);
  }
  nodes_ = nullptr;
  size_ = 0;
  produced_ = 0;
  failed_ = false;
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

HeapPtr<uint8_t> pull_whole_folder(PackedArea area, const StreamsInfo* streams,
                                   uint64_t folder_index, size_t piece) {
  FolderStream stream;
  if (stream.open(area, streams, folder_index) != 0) return HeapPtr<uint8_t>();
  const uint64_t size = stream.size();
  uint64_t capacity = size < kFirstWholeBlock ? (size == 0 ? 1 : size) : kFirstWholeBlock;
  HeapPtr<uint8_t> data(static_cast<uint8_t*>(malloc(capacity)));
  uint64_t done = 0;
  for (;;) {
    if (!data || (done == capacity && !grow_block(&data, &capacity, size))) {
      // The program pulls only the encoded header whole.
      set_error_format("not enough memory for the %s header of %s", size_text(size).text,
                       area_name(area));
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
