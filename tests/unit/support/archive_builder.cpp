/*
 * Builds 7z archives in memory from small byte vectors and runs reader calls on them while
 * capturing their result and message. Entry data is joined into one solid stream and packed,
 * header sections are encoded around it, and assembly puts a signature header in front. The pieces
 * are not checked against each other, so a test can make them disagree before assembly. CRCs are
 * filled in last because they cover the finished bytes. The helpers at the end put an image into a
 * temporary file, or open one in a child process with limited address space.
 */
#include "unit/support/archive_builder.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "codec/crc32.h"
#include "codec/lzma_compress.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "read/loaded_archive.h"
#include "unit/support/test_support.h"

namespace archive_builder {

namespace {

// Size fields in a chunk hold the length minus one, so 0x10000 is the largest length that fits 16
// bits.
constexpr size_t kLzma2Piece = 0x10000;  // both chunk kinds hold up to 64 KiB here
// The first chunk of an LZMA2 stream must reset the dictionary; a stored chunk that comes later
// uses the kind without a reset.
constexpr uint8_t kStoredResetChunk = 0x01;
constexpr uint8_t kStoredChunk = 0x02;
// The low five bits of this control byte carry bits 16 to 20 of the unpacked length minus one.
constexpr uint8_t kLzmaFullResetChunk = 0xE0;

void append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

// Length must be 1 to 0x10000. It is written minus one, high byte first, so a full piece gives FF
// FF; a zero would wrap to the same bytes.
void append_stored_chunk(Bytes* out, bool reset, const uint8_t* data, size_t length) {
  out->push_back(reset ? kStoredResetChunk : kStoredChunk);
  out->push_back(static_cast<uint8_t>((length - 1) >> 8));
  out->push_back(static_cast<uint8_t>(length - 1));
  out->insert(out->end(), data, data + length);
}

// A chunk that resets dictionary, state and properties, so that each piece
// stands alone; false when the piece does not fit an LZMA chunk.
bool append_lzma_chunk(Bytes* out, const uint8_t* data, size_t length) {
  Bytes props;
  const Bytes packed = test_support::lzma_stream(Bytes(data, data + length), &props);
  // Both checks come before anything is written to out, so after false the caller can append the
  // same piece as a stored chunk.
  if (packed.size() > kLzma2Piece || packed.size() >= length) return false;
  const size_t unpacked_field = length - 1;
  // For pieces of at most 0x10000 bytes the shifted part is 0, and the control byte stays 0xE0.
  out->push_back(static_cast<uint8_t>(kLzmaFullResetChunk | (unpacked_field >> 16)));
  out->push_back(static_cast<uint8_t>(unpacked_field >> 8));
  out->push_back(static_cast<uint8_t>(unpacked_field));
  out->push_back(static_cast<uint8_t>((packed.size() - 1) >> 8));
  out->push_back(static_cast<uint8_t>(packed.size() - 1));
  // Only the first property byte, which holds lc, lp and pb, belongs in the chunk. The dictionary
  // size is given once, in the coder record.
  out->push_back(props[0]);
  append(out, packed);
  return true;
}

// The smallest LZMA2 dictionary byte whose size holds length bytes.
uint8_t lzma2_dictionary_byte(size_t length) {
  for (uint8_t b = 0; b < 40; ++b) {
    // Sizes alternate between 2 and 3 times a power of two: byte 0 gives 4096, 1 gives 6144, 2
    // gives 8192. A length of 5000 therefore yields 1, and a full 64 KiB piece yields 8.
    if ((static_cast<uint64_t>(2 | (b & 1)) << (b / 2 + 11)) >= length) return b;
  }
  return 40;
}

// Goes piece by piece and falls back to a stored chunk when LZMA is not allowed or does not shrink
// the piece. Empty data skips the loop and leaves only the end byte.
PackedStream pack_lzma2_pieces(const Bytes& data, bool allow_lzma) {
  PackedStream out;
  for (size_t at = 0; at < data.size(); at += kLzma2Piece) {
    const size_t length = std::min(kLzma2Piece, data.size() - at);
    if (allow_lzma && append_lzma_chunk(&out.packed, data.data() + at, length)) continue;
    append_stored_chunk(&out.packed, at == 0, data.data() + at, length);
  }
  out.packed.push_back(0x00);
  // No chunk refers back beyond its own piece, since LZMA chunks reset the dictionary and stored
  // ones hold no matches. One piece is thus the largest dictionary needed.
  out.coder = lzma2_coder(lzma2_dictionary_byte(std::min(kLzma2Piece, data.size())));
  return out;
}

void append_utf16(std::u16string* out, uint32_t code_point) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<char16_t>(code_point));
    return;
  }
  // Code points above 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600, whose upper ten bits
  // give D83D and lower ten bits DE00.
  code_point -= 0x10000;
  out->push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out->push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

// Well-formed UTF-8 only: test names are written by the tests themselves.
std::u16string utf16_of(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    // The lead byte tells how many continuation bytes follow, and the mask keeps its payload bits:
    // 0x1F, 0x0F or 0x07. For C3 A9, 3 << 6 | 0x29 gives U+00E9.
    const size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) value = value << 6 | (utf8[i + k] & 0x3F);
    append_utf16(&out, value);
    i += extra + 1;
  }
  return out;
}

}  // namespace

// The number of leading one bits in the first byte is the number of bytes that follow. The first
// byte's remaining bits hold the value's highest part, and the rest follows low byte first. 300
// needs one extra byte: 0x80 | 1, then 0x2C, so 81 2C.
Bytes number(uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    if (value < (uint64_t{1} << (7 * (i + 1)))) {
      const uint8_t top = static_cast<uint8_t>(0xFF << (8 - i));
      Bytes out{static_cast<uint8_t>((i == 0 ? 0 : top) | (value >> (8 * i)))};
      for (int k = 0; k < i; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
      return out;
    }
  }
  // Values from 2^56 up leave no room in the first byte, so FF is followed by all eight bytes.
  Bytes out{0xFF};
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
  return out;
}

Bytes le32(uint32_t value) {
  Bytes out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

Bytes le64(uint64_t value) {
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

Bytes text(const std::string& characters) { return Bytes(characters.begin(), characters.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) append(&out, part);
  return out;
}

uint32_t crc_of(const Bytes& bytes) { return crc32_compute(bytes.data(), bytes.size()); }

// The caller must supply kLzma1PropertySize readable bytes; the parameter is a plain pointer
// despite its array form.
Bytes lzma1_coder(const uint8_t props[5]) {
  Bytes out = {kLzma1CoderFlag};
  out.insert(out.end(), kLzma1MethodId, kLzma1MethodId + sizeof(kLzma1MethodId));
  out.push_back(static_cast<uint8_t>(kLzma1PropertySize));
  out.insert(out.end(), props, props + kLzma1PropertySize);
  return out;
}

Bytes lzma2_coder(uint8_t dictionary_byte) {
  return {kLzma2CoderFlag, kLzma2MethodId, static_cast<uint8_t>(kLzma2PropertySize),
          dictionary_byte};
}

PackedStream pack_lzma1(const Bytes& data) {
  Bytes props;
  PackedStream out;
  out.packed = test_support::lzma_stream(data, &props);
  out.coder = lzma1_coder(props.data());
  return out;
}

PackedStream pack_lzma2(const Bytes& data) { return pack_lzma2_pieces(data, true); }

PackedStream pack_lzma2_stored(const Bytes& data) { return pack_lzma2_pieces(data, false); }

PackedStream pack(Coder coder, const Bytes& data) {
  return coder == Coder::lzma1 ? pack_lzma1(data) : pack_lzma2(data);
}

// The position counts from the end of the signature header, not from the start of the file.
Bytes pack_info(uint64_t position, uint64_t size) {
  return cat({{kPackInfo}, number(position), number(1), {kSize}, number(size), {kEnd}});
}

Bytes unpack_info(const Bytes& coder, uint64_t unpack_size) {
  // After the two IDs come one folder, the inline flag and one coder. The coder record starts at
  // index 5, which tests rely on when they patch single bytes.
  return cat({{kUnPackInfo, kFolder, 0x01, 0x00, 0x01},
              coder,
              {kCodersUnPackSize},
              number(unpack_size),
              {kEnd}});
}

Bytes substreams_info(const std::vector<uint64_t>& sizes, const std::vector<uint32_t>& crcs) {
  Bytes out{kSubStreamsInfo};
  // A missing count means one substream to a reader, so zero has to be written out just like two
  // or more.
  if (sizes.size() != 1) append(&out, cat({{kNumUnPackStream}, number(sizes.size())}));
  if (sizes.size() >= 2) {
    out.push_back(kSize);
    // The last size is left out because it follows from the folder's unpack size. Writing i + 1 on
    // the left also avoids the wrap of size() - 1 for an empty list.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) append(&out, number(sizes[i]));
  }
  if (!crcs.empty()) {
    append(&out, {kCRC, 0x01});
    for (uint32_t crc : crcs) append(&out, le32(crc));
  }
  out.push_back(kEnd);
  return out;
}

Bytes property(uint8_t id, const Bytes& payload) {
  return cat({{id}, number(payload.size()), payload});
}

Bytes names_property(const std::vector<std::string>& utf8_names) {
  std::vector<std::u16string> names;
  for (const std::string& name : utf8_names) names.push_back(utf16_of(name));
  return utf16_names_property(names);
}

Bytes utf16_names_property(const std::vector<std::u16string>& names) {
  // The leading zero says the names are stored inline. Each name is UTF-16, low byte first, ended
  // by a zero unit. Units are copied unchecked, so a test can pass unpaired surrogates.
  Bytes body{0x00};
  for (const std::u16string& name : names) {
    for (char16_t unit : name)
      append(&body, {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)});
    append(&body, {0x00, 0x00});
  }
  return property(kName, body);
}

Bytes empty_stream_property(const std::vector<bool>& is_empty) {
  Bytes body((is_empty.size() + 7) / 8, 0);
  for (size_t i = 0; i < is_empty.size(); ++i) {
    // Bits fill each byte from the top: directory, file, directory, file gives 0xA0. Nine entries
    // take two bytes, and the unused bits stay zero.
    if (is_empty[i]) body[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return property(kEmptyStream, body);
}

Bytes attributes_property(const std::vector<uint32_t>& attributes) {
  // The first byte says that all values are defined, the second that they are stored inline.
  Bytes body{0x01, 0x00};
  for (uint32_t attribute : attributes) append(&body, le32(attribute));
  return property(kWinAttributes, body);
}

Bytes mtime_property(size_t count) {
  Bytes body{0x01, 0x00};
  // Adding the index gives each entry a different time, so mixed-up entries can be noticed.
  for (size_t i = 0; i < count; ++i) append(&body, le64(0x01D9000000000000ull + i));
  return property(kMTime, body);
}

Bytes dummy_property(size_t length) { return property(kDummy, Bytes(length, 0)); }

Bytes files_info(uint64_t count, const std::vector<Bytes>& properties) {
  Bytes out = number(count);
  for (const Bytes& one : properties) append(&out, one);
  out.push_back(kEnd);
  return out;
}

Bytes HeaderSections::join() const {
  return cat({{kHeader, kMainStreamsInfo},
              pack_info,
              unpack_info,
              substreams_info,
              {kEnd, kFilesInfo},
              files_info,
              {kEnd}});
}

Bytes encoded_streams_info(uint64_t pack_position, uint64_t packed_size, const Bytes& coder,
                           uint64_t unpack_size, const uint32_t* crc) {
  // The unpack section is spelled out because unpack_info() closes itself with kEnd, while the
  // optional folder CRC has to stand before that byte.
  Bytes out = cat({{kEncodedHeader},
                   pack_info(pack_position, packed_size),
                   {kUnPackInfo, kFolder, 0x01, 0x00, 0x01},
                   coder,
                   {kCodersUnPackSize},
                   number(unpack_size)});
  if (crc != nullptr) append(&out, cat({{kCRC, 0x01}, le32(*crc)}));
  // The first kEnd closes the unpack info and the second the streams info; there is no substreams
  // section.
  append(&out, {kEnd, kEnd});
  return out;
}

EncodedHeader encode_header(const Bytes& header, uint64_t pack_position,
                            EncodedHeaderOptions options) {
  const PackedStream stream = pack(options.coder, header);
  // The CRC covers the header before packing, as a reader checks it after decoding.
  const uint32_t crc = crc_of(header);
  EncodedHeader out;
  out.packed = stream.packed;
  out.next_header = encoded_streams_info(pack_position, stream.packed.size(), stream.coder,
                                         header.size(), options.with_crc ? &crc : nullptr);
  return out;
}

Entry file(const std::string& name, const Bytes& data) { return Entry{name, false, data}; }

Entry directory(const std::string& name) { return Entry{name, true, {}}; }

ArchiveParts build_parts(const ArchiveSpec& spec) {
  Bytes data;
  std::vector<uint64_t> sizes;
  std::vector<uint32_t> crcs;
  std::vector<std::string> names;
  std::vector<bool> directories;
  std::vector<uint32_t> attributes;
  for (const Entry& entry : spec.entries) {
    names.push_back(entry.name);
    directories.push_back(entry.is_directory);
    attributes.push_back(entry.is_directory ? kAttributeDirectory : kAttributeFile);
    // Directories add no data, size or CRC, which keeps these lists in step with each other but
    // not with the entry list. A file with empty data still gets a substream, of size 0.
    if (entry.is_directory) continue;
    append(&data, entry.data);
    sizes.push_back(entry.data.size());
    crcs.push_back(crc_of(entry.data));
  }
  std::vector<Bytes> properties;
  if (std::find(directories.begin(), directories.end(), true) != directories.end()) {
    properties.push_back(empty_stream_property(directories));
  }
  if (spec.mtime) properties.push_back(mtime_property(spec.entries.size()));
  properties.push_back(names_property(names));
  if (spec.attributes) properties.push_back(attributes_property(attributes));
  if (spec.dummy) properties.push_back(dummy_property(3));
  for (const Bytes& extra : spec.extra_properties) properties.push_back(extra);

  const PackedStream stream = pack(spec.coder, data);
  ArchiveParts parts;
  parts.packed_area = stream.packed;
  parts.header.pack_info = pack_info(0, stream.packed.size());
  parts.header.unpack_info = unpack_info(stream.coder, data.size());
  parts.header.substreams_info = substreams_info(sizes, crcs);
  parts.header.files_info = files_info(spec.entries.size(), properties);
  parts.encoded = spec.encoded;
  parts.encoding = spec.encoding;
  return parts;
}

Bytes assemble(const ArchiveParts& parts) {
  const Bytes header = parts.header.join();
  if (!parts.encoded) return signature_archive(parts.packed_area, header);
  // The packed header goes directly behind the data, so its pack position is the length of the
  // data's packed area. The concatenation below must keep that order.
  const EncodedHeader encoded = encode_header(header, parts.packed_area.size(), parts.encoding);
  return signature_archive(cat({parts.packed_area, encoded.packed}), encoded.next_header);
}

Bytes build_archive(const ArchiveSpec& spec) { return assemble(build_parts(spec)); }

Bytes signature_archive(const Bytes& packed_area, const Bytes& next_header) {
  Bytes out(kSignature, kSignature + sizeof(kSignature));
  append(&out, {kMajorVersion, kMinorVersion});
  // Holds the place of the start-header CRC until refresh_crcs() fills it in.
  append(&out, le32(0));
  append(&out, le64(packed_area.size()));
  append(&out, le64(next_header.size()));
  append(&out, le32(crc_of(next_header)));
  append(&out, packed_area);
  append(&out, next_header);
  refresh_crcs(&out);
  return out;
}

void refresh_crcs(Bytes* archive) {
  // An image too short for a signature header is left as it is.
  if (archive->size() < kSignatureHeaderSize) return;
  uint8_t* image = archive->data();
  uint64_t offset = 0;
  uint64_t size = 0;
  // Both fields are stored low byte first, so reading from byte 7 down builds the value from its
  // top.
  for (int i = 7; i >= 0; --i) {
    offset = offset << 8 | image[kNextHeaderOffsetOffset + i];
    size = size << 8 | image[kNextHeaderSizeOffset + i];
  }
  const uint64_t room = archive->size() - kSignatureHeaderSize;
  // Comparing size with what remains after offset avoids the sum offset + size, which could wrap
  // for values a test has planted. If the range lies outside the image, the stored next-header CRC
  // is kept.
  if (offset <= room && size <= room - offset) {
    const uint32_t crc = crc32_compute(image + kSignatureHeaderSize + offset, size);
    std::copy_n(le32(crc).begin(), 4, image + kNextHeaderCrcOffset);
  }
  // This must come second: the range it covers includes the next-header CRC written just above.
  const uint32_t start_crc = crc32_compute(image + kNextHeaderOffsetOffset,
                                           kSignatureHeaderSize - kNextHeaderOffsetOffset);
  std::copy_n(le32(start_crc).begin(), 4, image + kStartHeaderCrcOffset);
}

Outcome run_recording(const std::function<int()>& call) {
  static const char kSentinel[] = "(nothing recorded since the sentinel)";
  set_error(kSentinel);
  // Braced initializers are evaluated left to right, so the call has finished before its message
  // is read. The offset skips the program prefix without counting its terminating zero.
  Outcome outcome{call(), last_error_text() + (sizeof(kProgramPrefix) - 1)};
  if (outcome.message == kSentinel) outcome.message.clear();
  return outcome;
}

Outcome open_outcome(const Bytes& archive) {
  TempFile file(archive);
  return run_recording([&] {
    LoadedArchive loaded{};
    // Only the header opening runs here, without the layout steps. The result is kept so the
    // archive can be released whether or not opening worked.
    const int result = open_archive_header(file.path(), &loaded);
    free_loaded_archive(&loaded);
    return result;
  });
}

namespace {

// Reads the VmSize line, which Linux gives in kB. The result is 0 when the file cannot be opened
// or has no such line.
uint64_t address_space_in_use() {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long long kilobytes = 0;
  while (fgets(line, sizeof(line), status) != nullptr) {
    if (sscanf(line, "VmSize: %llu kB", &kilobytes) == 1) break;
  }
  fclose(status);
  return kilobytes * 1024;
}

}  // namespace

namespace {

// Takes every free block the heap already holds, so that the allocations
// under test must get new address space.
void soak_free_heap() {
  for (size_t size = mallinfo2().fordblks; size >= 1024;) {
    const struct mallinfo2 before = mallinfo2();
    void* block = malloc(size);
    const struct mallinfo2 after = mallinfo2();
    // Unchanged arena and hblkhd mean the block came from memory the heap already had, so it is
    // kept and the same size is tried again. Otherwise the block is given back and the size
    // halved, until it drops below 1024. Kept blocks are held on purpose.
    if (block != nullptr && after.arena == before.arena && after.hblkhd == before.hblkhd) continue;
    free(block);
    size /= 2;
  }
}

}  // namespace

std::string open_with_address_room(const char* path, uint64_t room) {
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  // The limit and the soaked heap affect only the child, so the test process keeps its own address
  // space.
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // Soaking has to precede the measurement below, as it may enlarge the address space itself.
    // The limit is then current use plus room.
    soak_free_heap();
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = address_space_in_use() + room;
    setrlimit(RLIMIT_AS, &limit);
    LoadedArchive loaded{};
    const int result = open_archive_header(path, &loaded);
    free_loaded_archive(&loaded);
    const char* text = result == 0 ? "opened" : last_error_text();
    (void)!write(ends[1], text, strlen(text));
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, which
    // would otherwise print twice.
    _exit(0);
  }
  // The parent must close its own write end, or the read loop would never see the end of the pipe.
  // A child that dies before writing yields an empty text.
  close(ends[1]);
  std::string text;
  char chunk[256];
  ssize_t got = 0;
  while ((got = read(ends[0], chunk, sizeof(chunk))) > 0)
    text.append(chunk, static_cast<size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

TempFile::TempFile(const Bytes& bytes) {
  const char* directory = getenv("TMPDIR");
  std::string pattern =
      std::string(directory != nullptr ? directory : "/tmp") + "/tarnel-XXXXXX.7z";
  // The 3 is the length of the ".7z" suffix that mkstemps leaves alone. It replaces the X
  // characters in place, so pattern then holds the real path.
  const int fd = mkstemps(pattern.data(), 3);
  if (fd < 0) throw std::runtime_error("mkstemps failed");
  path_ = pattern;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an error
    // ends it and is caught by the size check below.
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  close(fd);
  if (done != bytes.size()) throw std::runtime_error("short write of a test archive");
}

TempFile::~TempFile() { unlink(path_.c_str()); }

}  // namespace archive_builder
