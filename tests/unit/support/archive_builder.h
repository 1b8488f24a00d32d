// Builds 7z headers and whole archives byte by byte, for tests of the reader
// and of the commands that use it.
//
// Three levels, each usable alone:
//  1. byte pieces: number(), le32(), cat(), property() ...
//  2. header sections, each complete with its closing kEnd, joined by
//     HeaderSections::join(); the encoded-header streams info; packed streams
//     made with lzma_compress (LZMA1) or an LZMA2 framing written here;
//  3. whole archives from a list of entries (ArchiveSpec), built into
//     ArchiveParts that a test may change before assemble() closes them with
//     a signature header whose CRCs are right.
//
//   ArchiveSpec spec;
//   spec.entries = {directory("d"), file("d/a.txt", text("abc"))};
//   ArchiveParts parts = build_parts(spec);
//   parts.header.substreams_info = {0x08, 0x0A, 0x01, 0, 0, 0, 0, 0x00};
//   TempFile archive(assemble(parts));
//   open_archive_header(archive.path(), ...);
#pragma once

#include <stdint.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace archive_builder {

using Bytes = std::vector<uint8_t>;

// ---- Byte pieces ----------------------------------------------------------

Bytes number(uint64_t value);  // the shortest 7z NUMBER
Bytes le32(uint32_t value);
Bytes le64(uint64_t value);
Bytes text(const std::string& characters);  // the characters' bytes, no NUL
Bytes cat(std::initializer_list<Bytes> parts);
uint32_t crc_of(const Bytes& bytes);

// ---- Packed streams and coder records ---------------------------------------

enum class Coder { lzma1, lzma2 };

struct PackedStream {
  Bytes packed;  // the bytes of the pack stream
  Bytes coder;   // flag byte, method ID, property size, properties
};

Bytes lzma1_coder(const uint8_t props[5]);
Bytes lzma2_coder(uint8_t dictionary_byte);
// LZMA1: one raw stream from lzma_compress.
PackedStream pack_lzma1(const Bytes& data);
// LZMA2: 64 KiB pieces, each an LZMA chunk with a full reset (the SDK
// encoder's output in an LZMA2 framing written here), or stored chunks when
// the piece does not shrink; then the end byte.
PackedStream pack_lzma2(const Bytes& data);
// LZMA2 of stored chunks only.
PackedStream pack_lzma2_stored(const Bytes& data);
PackedStream pack(Coder coder, const Bytes& data);

// ---- Header sections ------------------------------------------------------

// kPackInfo, position, one stream, kSize, size, kEnd.
Bytes pack_info(uint64_t position, uint64_t size);
// kUnPackInfo, kFolder, one folder inline with one coder, kCodersUnPackSize, kEnd.
Bytes unpack_info(const Bytes& coder, uint64_t unpack_size);
// As the writer lays it out: kNumUnPackStream unless there is exactly one
// substream, kSize with all sizes but the last when two or more, kCRC all
// defined when one or more, kEnd.
Bytes substreams_info(const std::vector<uint64_t>& sizes, const std::vector<uint32_t>& crcs);

// One files-info property: ID, NUMBER size, payload.
Bytes property(uint8_t id, const Bytes& payload);
Bytes names_property(const std::vector<std::string>& utf8_names);
Bytes utf16_names_property(const std::vector<std::u16string>& names);
Bytes empty_stream_property(const std::vector<bool>& is_empty);
Bytes attributes_property(const std::vector<uint32_t>& attributes);
// kMTime with all times defined, inline, 8 bytes each.
Bytes mtime_property(size_t count);
// kDummy padding of zero bytes.
Bytes dummy_property(size_t length);
// The entry count, the properties in order, kEnd.
Bytes files_info(uint64_t count, const std::vector<Bytes>& properties);

struct HeaderSections {
  Bytes pack_info;
  Bytes unpack_info;
  Bytes substreams_info;
  Bytes files_info;
  // kHeader kMainStreamsInfo, the three streams sections, kEnd, kFilesInfo,
  // the files info, kEnd.
  Bytes join() const;
};

// ---- Encoded header ---------------------------------------------------------

struct EncodedHeaderOptions {
  Coder coder = Coder::lzma1;
  bool with_crc = true;
};

// kEncodedHeader and the streams info that locates a packed header.
Bytes encoded_streams_info(uint64_t pack_position, uint64_t packed_size, const Bytes& coder,
                           uint64_t unpack_size, const uint32_t* crc);

struct EncodedHeader {
  Bytes packed;       // goes into the packed area at pack_position
  Bytes next_header;  // the encoded streams info
};
EncodedHeader encode_header(const Bytes& header, uint64_t pack_position,
                            EncodedHeaderOptions options);

// ---- Whole archives ---------------------------------------------------------

struct Entry {
  std::string name;  // UTF-8
  bool is_directory;
  Bytes data;
};
Entry file(const std::string& name, const Bytes& data);
Entry directory(const std::string& name);

struct ArchiveSpec {
  std::vector<Entry> entries;
  Coder coder = Coder::lzma1;
  bool attributes = true;               // kWinAttributes: 0x10 directory, 0x20 file
  bool mtime = false;                   // kMTime before the names
  bool dummy = false;                   // kDummy after the attributes
  std::vector<Bytes> extra_properties;  // appended to the property list
  bool encoded = false;                 // LZMA-encoded header
  EncodedHeaderOptions encoding;
};

struct ArchiveParts {
  Bytes packed_area;  // the data's pack stream; an encoded header is appended by assemble
  HeaderSections header;
  bool encoded = false;
  EncodedHeaderOptions encoding;
};

// The data of the file entries, in entry order, is one solid stream; the
// files info marks directories with kEmptyStream (when there is one).
ArchiveParts build_parts(const ArchiveSpec& spec);
Bytes assemble(const ArchiveParts& parts);
Bytes build_archive(const ArchiveSpec& spec);

// Signature header (CRCs right), packed area, next header.
Bytes signature_archive(const Bytes& packed_area, const Bytes& next_header);
// Recomputes the next-header CRC and then the start-header CRC from the
// offset and size already in the image (when they lie inside it), so that a
// test can change one header byte and still pass the CRC checks.
void refresh_crcs(Bytes* archive);

// ---- Failures ---------------------------------------------------------------

// What a call returned and the message it recorded with set_error, without
// the program prefix; "" when it recorded nothing (a sentinel is planted
// before the call, so a silent failure is told apart from an old message).
struct Outcome {
  int result;
  std::string message;
};
Outcome run_recording(const std::function<int()>& call);
// open_archive on the bytes (written to a temporary file), then
// free_loaded_archive.
Outcome open_outcome(const Bytes& archive);
// open_archive in a child process whose address space has room for `room`
// bytes beyond what it uses at the start (the free blocks of its heap taken
// first): the child's last-error text, or "opened". Not meaningful under
// valgrind or the address sanitizer, which need address space of their own.
std::string open_with_address_room(const char* path, uint64_t room);

// ---- Files ----------------------------------------------------------------

// A file in the temporary directory holding the bytes, removed at the end.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace archive_builder
