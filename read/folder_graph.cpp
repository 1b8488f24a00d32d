/*
 * Reads a folder record into a graph of coders and checks its shape before a decoder follows it.
 * The parts come in stored order, coders, bind pairs, then packed inputs, and each step relies on
 * the counts set by the one before. Inputs are numbered across the whole folder, while an output
 * has its coder's number. The lookups then tell where an input's bytes come from, and
 * folder_decode_order lists the coders so that feeders run first. A method that is not supported
 * still parses here and is refused by check_folder_methods.
 */
#include "read/folder_graph.h"

#include "codec/ppmd_decoder.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

// The flag byte holds the method ID's size in its low four bits and markers above them: 0x23 is a
// 3-byte ID with properties and no stored stream counts.
constexpr uint8_t kCoderIdSizeMask = 0x0F;
constexpr uint8_t kCoderIsComplex = 0x10;
constexpr uint8_t kCoderHasProperties = 0x20;
constexpr uint8_t kCoderHasAlternatives = 0x80;

// limit is exclusive; the callers pass counts held in a uint8_t, so the cast loses nothing.
int read_small_number(HeaderCursor* cursor, uint64_t limit, const char* what, uint8_t* out) {
  uint64_t value = 0;
  if (read_number(cursor, &value) != 0) return 1;
  if (value >= limit) {
    return fail_format("malformed 7z header: %s %llu is out of range", what,
                       static_cast<unsigned long long>(value));
  }
  *out = static_cast<uint8_t>(value);
  return 0;
}

// A coder without the complex flag stores no counts and has one input and one output. Refusing any
// other number of outputs is what lets a coder's number stand for its output in the bind pairs.
int read_stream_counts(HeaderCursor* cursor, uint8_t flag, uint8_t* inputs) {
  *inputs = 1;
  if ((flag & kCoderIsComplex) == 0) return 0;
  uint64_t in = 0;
  uint64_t out = 0;
  if (read_number(cursor, &in) != 0 || read_number(cursor, &out) != 0) return 1;
  if (in == 0 || in > kMaxCoderInputs) {
    return fail_format("malformed 7z header: a coder with %llu input streams",
                       static_cast<unsigned long long>(in));
  }
  if (out != 1) {
    return fail_format("malformed 7z header: a coder with %llu output streams",
                       static_cast<unsigned long long>(out));
  }
  *inputs = static_cast<uint8_t>(in);
  return 0;
}

int read_properties(HeaderCursor* cursor, uint8_t flag, FolderCoder* coder) {
  if ((flag & kCoderHasProperties) == 0) return 0;
  uint64_t size = 0;
  const uint8_t* bytes = nullptr;
  if (read_number(cursor, &size) != 0 || read_bytes(cursor, size, &bytes) != 0) return 1;
  // Unknown methods may carry longer properties; they are refused later, by name.
  if (size > kMaxCoderPropertySize) {
    if (coder->method != Method::unsupported) return fail("invalid coder properties");
    // read_bytes has already stepped past the properties, so the next coder can be read although
    // these are not stored.
    return 0;
  }
  coder->property_size = static_cast<uint8_t>(size);
  memcpy(coder->properties, bytes, size);
  return 0;
}

// Later code leans on these sizes: run_decoder, for one, takes properties[0] for LZMA2 without
// testing property_size.
bool properties_fit(const FolderCoder* coder) {
  const uint8_t size = coder->property_size;
  switch (coder->method) {
    case Method::lzma:
      return size == kLzma1PropertySize;
    case Method::lzma2:
      return size == kLzma2PropertySize && coder->properties[0] <= kLzma2MaxDictionaryByte;
    case Method::copy:
    case Method::bcj2:
    case Method::deflate:
    case Method::deflate64:
    case Method::bzip2:
      return size == 0;
    case Method::delta:
      return size == 1;
    case Method::ppmd:
      return size == kPpmdPropertySize;
    case Method::aes256:  // read whole when its key is made
    case Method::unsupported:
      return true;
    default:  // a branch filter: nothing, or its start offset
      return size == 0 || size == 4;
  }
}

int read_coder(HeaderCursor* cursor, FolderCoder* coder) {
  uint8_t flag = 0;
  const uint8_t* id = nullptr;
  if (read_byte(cursor, &flag) != 0) return 1;
  if ((flag & kCoderHasAlternatives) != 0) {
    return fail("malformed 7z header: coders with alternative methods");
  }
  const uint8_t id_size = flag & kCoderIdSizeMask;
  if (id_size == 0 || id_size > kMaxMethodIdSize) return fail("malformed 7z header: bad method ID");
  if (read_bytes(cursor, id_size, &id) != 0) return 1;
  coder->id_size = id_size;
  memcpy(coder->id, id, id_size);
  coder->method = method_from_id(MethodId{id, id_size});
  if (read_stream_counts(cursor, flag, &coder->input_count) != 0) return 1;
  if (read_properties(cursor, flag, coder) != 0) return 1;
  // Input count and properties cannot be judged for such a method. The ID is already stored, and
  // check_folder_methods needs it for its message.
  if (coder->method == Method::unsupported) return 0;
  if (coder->input_count != method_input_count(coder->method)) {
    return fail_format("malformed 7z header: %s coder with %u input streams",
                       method_name(MethodId{id, id_size}), coder->input_count);
  }
  if (!properties_fit(coder)) {
    return fail_format("invalid %s coder properties", method_name(MethodId{id, id_size}));
  }
  return 0;
}

int read_coders(HeaderCursor* cursor, Folder* folder) {
  uint64_t count = 0;
  if (read_number(cursor, &count) != 0) return 1;
  if (count == 0 || count > kMaxFolderCoders) {
    return fail_format("malformed 7z header: a folder with %llu coders (at most %u)",
                       static_cast<unsigned long long>(count), kMaxFolderCoders);
  }
  folder->coder_count = static_cast<uint8_t>(count);
  for (uint8_t i = 0; i < folder->coder_count; ++i) {
    FolderCoder* coder = &folder->coders[i];
    if (read_coder(cursor, coder) != 0) return 1;
    // A running total: coders with 1, 4 and 1 inputs start at 0, 1 and 5, and input_count ends at
    // 6.
    coder->first_input = folder->input_count;
    folder->input_count = static_cast<uint8_t>(folder->input_count + coder->input_count);
  }
  return 0;
}

bool input_is_bound(const Folder* folder, uint8_t input) {
  return folder_input_source(folder, input) >= 0;
}

int read_bind_pairs(HeaderCursor* cursor, Folder* folder) {
  // The number of pairs is not stored. Every output but the final one feeds an input, so four
  // coders have three pairs.
  const uint8_t count = static_cast<uint8_t>(folder->coder_count - 1);
  bool output_used[kMaxFolderCoders] = {};
  for (uint8_t i = 0; i < count; ++i) {
    BindPair pair{};
    if (read_small_number(cursor, folder->input_count, "bind pair input", &pair.in_index) != 0 ||
        read_small_number(cursor, folder->coder_count, "bind pair output", &pair.out_index) != 0) {
      return 1;
    }
    // input_is_bound searches the pairs kept so far, which is why bind_pair_count grows with each
    // pass rather than being set at the end.
    if (input_is_bound(folder, pair.in_index) || output_used[pair.out_index]) {
      return fail("malformed 7z header: two bind pairs share a stream");
    }
    output_used[pair.out_index] = true;
    folder->bind_pairs[i] = pair;
    folder->bind_pair_count = static_cast<uint8_t>(i + 1);
  }
  // The pairs used coder_count - 1 different outputs, so exactly one coder is left, and its output
  // is the folder's data.
  for (uint8_t coder = 0; coder < folder->coder_count; ++coder) {
    if (!output_used[coder]) folder->main_coder = coder;
  }
  return 0;
}

int read_packed_inputs(HeaderCursor* cursor, Folder* folder) {
  // Bound inputs are all different, so this cannot wrap below zero. A BCJ2 coder fed by three LZMA
  // coders has 4 + 3 = 7 inputs and 3 pairs, which leaves 4 packed streams.
  const uint32_t count = folder->input_count - folder->bind_pair_count;
  if (count == 0 || count > kMaxFolderPackedStreams) {
    return fail_format("malformed 7z header: a folder with %u packed streams (at most %u)", count,
                       kMaxFolderPackedStreams);
  }
  // With one packed stream the header stores no index: it belongs to the only input left unbound.
  if (count == 1) {
    for (uint8_t input = 0; input < folder->input_count; ++input) {
      if (!input_is_bound(folder, input)) folder->packed_inputs[0] = input;
    }
    folder->packed_count = 1;
    return 0;
  }
  // Counted up as they are read, so that a repeat is seen.
  folder->packed_count = 0;
  for (uint8_t i = 0; i < count; ++i) {
    uint8_t input = 0;
    if (read_small_number(cursor, folder->input_count, "packed stream input", &input) != 0) {
      return 1;
    }
    // As many different unbound inputs as there are unbound inputs: once the loop ends, none is
    // without a source, as input_view needs.
    if (input_is_bound(folder, input) || folder_input_pack(folder, input) >= 0) {
      return fail("malformed 7z header: a coder input fed by two streams");
    }
    folder->packed_inputs[i] = input;
    folder->packed_count = static_cast<uint8_t>(i + 1);
  }
  return 0;
}

// Coders that are not reached from the main coder feed each other in a ring.
int check_acyclic(const Folder* folder) {
  uint8_t order[kMaxFolderCoders];
  folder_decode_order(folder, order);
  for (uint8_t i = 0; i < folder->coder_count; ++i) {
    // 0xFF is what folder_decode_order fills the array with; it remains in the last slots when
    // some coders could not be placed.
    if (order[i] == 0xFF) return fail("malformed 7z header: the coders of a folder form a cycle");
  }
  return 0;
}

// An input fed by a packed stream is ready from the start; a bound one waits for its source coder.
bool inputs_ready(const Folder* folder, uint8_t coder, const bool* done) {
  const FolderCoder* record = &folder->coders[coder];
  for (uint8_t k = 0; k < record->input_count; ++k) {
    const int source = folder_input_source(folder, static_cast<uint8_t>(record->first_input + k));
    if (source >= 0 && !done[source]) return false;
  }
  return true;
}

}  // namespace

int folder_input_source(const Folder* folder, uint8_t input) {
  for (uint8_t i = 0; i < folder->bind_pair_count; ++i) {
    if (folder->bind_pairs[i].in_index == input) return folder->bind_pairs[i].out_index;
  }
  return -1;
}

// The result counts within this folder; first_pack must be added to reach the entry in the
// streams' packs, as input_view does.
int folder_input_pack(const Folder* folder, uint8_t input) {
  for (uint8_t i = 0; i < folder->packed_count; ++i) {
    if (folder->packed_inputs[i] == input) return i;
  }
  return -1;
}

// Each pass places the coders whose sources are all placed, and without a cycle it places at least
// one while some remain, so coder_count passes are enough. If coder 2 feeds coder 1 and coder 1
// feeds coder 0, the passes place 2, then 1, then 0.
void folder_decode_order(const Folder* folder, uint8_t order[kMaxFolderCoders]) {
  bool done[kMaxFolderCoders] = {};
  memset(order, 0xFF, kMaxFolderCoders);
  uint8_t placed = 0;
  for (uint8_t pass = 0; pass < folder->coder_count; ++pass) {
    for (uint8_t coder = 0; coder < folder->coder_count; ++coder) {
      if (done[coder] || !inputs_ready(folder, coder, done)) continue;
      done[coder] = true;
      order[placed++] = coder;
    }
  }
}

// Clearing the folder comes first because the steps add to its counts and the lookups trust them.
// A failure can leave it partly filled.
int read_folder(HeaderCursor* cursor, Folder* folder) {
  *folder = Folder{};
  if (read_coders(cursor, folder) != 0) return 1;
  if (read_bind_pairs(cursor, folder) != 0) return 1;
  if (read_packed_inputs(cursor, folder) != 0) return 1;
  return check_acyclic(folder);
}

int check_folder_methods(const Folder* folder) {
  for (uint8_t i = 0; i < folder->coder_count; ++i) {
    const FolderCoder* coder = &folder->coders[i];
    if (coder->method != Method::unsupported) continue;
    const char* name = method_name(MethodId{coder->id, coder->id_size});
    if (name != nullptr) return fail_format("unsupported compression method %s", name);
    // Two digits for each ID byte and the final null. Each snprintf starts on the null of the one
    // before, so bytes 04 01 become 0401.
    char hex[2 * kMaxMethodIdSize + 1] = {};
    for (uint8_t b = 0; b < coder->id_size; ++b) snprintf(hex + 2 * b, 3, "%02X", coder->id[b]);
    return fail_format("unsupported compression method ID %s", hex);
  }
  return 0;
}

// One AES coder anywhere in the folder is enough.
bool folder_is_encrypted(const Folder* folder) {
  for (uint8_t i = 0; i < folder->coder_count; ++i) {
    if (folder->coders[i].method == Method::aes256) return true;
  }
  return false;
}

// On false stepped is left as it was, so the result must be tested before it is used.
bool folder_stepped_method(Method method, SteppedMethod* stepped) {
  switch (method) {
    case Method::deflate:
      *stepped = SteppedMethod::deflate;
      return true;
    case Method::deflate64:
      *stepped = SteppedMethod::deflate64;
      return true;
    case Method::delta:
      *stepped = SteppedMethod::delta;
      return true;
    case Method::bzip2:
      *stepped = SteppedMethod::bzip2;
      return true;
    case Method::ppmd:
      *stepped = SteppedMethod::ppmd;
      return true;
    default:
      return false;
  }
}

// Only for branch filters: any method not listed comes out as x86. run_coder tests
// is_branch_filter, and run_filter returns for copy before it asks.
BranchArch folder_branch_arch(Method method) {
  switch (method) {
    case Method::powerpc:
      return BranchArch::powerpc;
    case Method::ia64:
      return BranchArch::ia64;
    case Method::arm:
      return BranchArch::arm;
    case Method::arm_thumb:
      return BranchArch::arm_thumb;
    case Method::sparc:
      return BranchArch::sparc;
    case Method::arm64:
      return BranchArch::arm64;
    case Method::riscv:
      return BranchArch::riscv;
    default:
      return BranchArch::x86;
  }
}
