// The folder stream over 7zz's archives: the file's bytes however the output
// is pulled, from the file or from memory, and for damaged streams the same
// refusal with the same message at every piece size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/format.h"
#include "ground/last_error.h"
#include "read/archive_file.h"
#include "read/folder_stream.h"
#include "read/loaded_archive.h"
#include "unit/support/archive_builder.h"
#include "unit/support/test_support.h"

namespace {

using archive_builder::Outcome;
using archive_builder::run_recording;
using archive_builder::TempFile;
using test_support::Bytes;
using test_support::concat;
using test_support::random_bytes;
using test_support::read_file;
using test_support::run_shell;
using test_support::TempDir;
using test_support::text_bytes;
using test_support::write_file;

// Packs known content with 7zz, then pulls each folder through the folder stream in pieces of
// these sizes and compares the results with one reference run. Opened parses the header once and
// offers the same archive through a file reader and a memory reader; streamed runs one pull and
// returns its bytes or its message. The first suite expects equal bytes from both readers. The
// second changes the parsed record or the image after opening and expects one refusal whatever the
// piece size. Each pull starts afresh on the same Opened, so nothing may carry over from one to
// the next.
const size_t kPieceSizes[] = {1, 7, 4096, 1 << 20};

Bytes executable() { return read_file("/usr/bin/ls"); }

// 7zz's archive of one file named "data", made with the options.
Bytes pack_with_7zz(const Bytes& content, const std::string& options) {
  return test_support::seven_zip_archive_of({{"data", content}}, "-mhc=off " + options);
}

// An archive read from its file and from the same bytes in memory.
struct Opened {
  // A constructor cannot use the ASSERT macros, so the header's result is kept in opened for the
  // test to assert. Both readers get the same path, which keeps the name in their messages the
  // same.
  explicit Opened(const Bytes& archive) : file(archive), image(archive) {
    EXPECT_EQ(reader.open(file.path()), 0) << last_error_text();
    EXPECT_EQ(memory.open_memory(image.data(), image.size(), file.path()), 0) << last_error_text();
    opened = read_archive_header(&memory, &loaded);
    EXPECT_EQ(opened, 0) << last_error_text();
  }

  TempFile file;
  // The memory reader works on this buffer, so it must stay in place and unresized while the
  // reader is in use. Being declared earlier, it is also destroyed later.
  Bytes image;
  LoadedArchive loaded;
  ArchiveFile reader;
  ArchiveFile memory;
  // Counts as failed until the header has been read.
  int opened = 1;
};

// What a decoder gave: its bytes, or its message.
struct Result {
  bool ok;
  Bytes data;
  std::string message;
};

// Pulls one folder to its end in pieces of the given size. On failure data stays empty and message
// holds the recorded error.
Result streamed(Opened* archive, uint64_t folder, size_t piece, bool from_file) {
  Result result{};
  ArchiveFile* file = from_file ? &archive->reader : &archive->memory;
  const Outcome outcome = run_recording([&] {
    HeapPtr<uint8_t> data = pull_whole_folder(file, &archive->loaded.streams, folder, piece);
    if (!data) return 1;
    // Taken from the record as it stands now, including any change made by apply.
    const uint64_t size = folder_unpack_size(&archive->loaded.streams.folders[folder]);
    result.data.assign(data.get(), data.get() + size);
    return 0;
  });
  result.ok = outcome.result == 0;
  result.message = outcome.message;
  return result;
}

// The reference size, equal to the last entry of kPieceSizes and to the length of the longest
// generated text. Loops over kPieceSizes therefore repeat the reference run as well, which shows
// that a second pull gives the same answer.
constexpr size_t kLargestPiece = 1 << 20;

struct GoodCase {
  const char* label;
  std::string options;
  // A function rather than the bytes, so that content is made when its test runs and not while the
  // tests are being registered.
  Bytes (*content)();
};

// Found by GoogleTest when it describes a parameter; without it the struct would be printed as raw
// bytes.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.options; }

class StreamGivesTheSameBytes : public ::testing::TestWithParam<GoodCase> {};

TEST_P(StreamGivesTheSameBytes, AtEveryPieceSizeFromFileAndMemory) {
  const Bytes content = GetParam().content();
  Opened archive(pack_with_7zz(content, GetParam().options));
  ASSERT_EQ(archive.opened, 0);
  ASSERT_GE(archive.loaded.streams.folder_count, 1u);
  for (uint64_t folder = 0; folder < archive.loaded.streams.folder_count; ++folder) {
    const Result expected = streamed(&archive, folder, kLargestPiece, false);
    ASSERT_TRUE(expected.ok) << expected.message;
    // The content is the whole folder only when there is a single one. With several folders each
    // is compared with its own reference run. The plain == keeps a mismatch from printing whole
    // buffers.
    if (archive.loaded.streams.folder_count == 1) ASSERT_TRUE(expected.data == content);
    for (const size_t piece : kPieceSizes) {
      for (const bool from_file : {true, false}) {
        const Result got = streamed(&archive, folder, piece, from_file);
        ASSERT_TRUE(got.ok) << got.message << " piece " << piece << " file " << from_file;
        EXPECT_TRUE(got.data == expected.data) << "piece " << piece << " file " << from_file;
      }
    }
  }
}

Bytes text_1m() { return text_bytes(1 << 20, 5); }
Bytes text_200k() { return text_bytes(200 << 10, 6); }
// 300 KiB of text, 200 KiB of random bytes and 100 KiB of text: the random middle does not
// compress, so one stream has to switch between compressed and stored data and back.
Bytes mixed() {
  return concat(concat(text_bytes(300 << 10, 7), random_bytes(200 << 10, 8)),
                text_bytes(100 << 10, 9));
}
Bytes random_300k() { return random_bytes(300 << 10, 10); }

// With d=64k the 1 MiB text is 16 times the dictionary. The labels serve as test names because
// GoogleTest allows only letters, digits and underscores there, which the options do not keep to.
INSTANTIATE_TEST_SUITE_P(
    Read, StreamGivesTheSameBytes,
    ::testing::Values(GoodCase{"lzma", "-m0=lzma", text_200k},
                      GoodCase{"lzma2", "-m0=lzma2", text_200k},
                      GoodCase{"lzma_eos", "-m0=lzma:eos", text_200k},
                      GoodCase{"copy", "-mx0", mixed},
                      GoodCase{"bcj", "-mf=BCJ -m0=lzma", executable},
                      GoodCase{"arm64", "-mf=ARM64 -m0=lzma2", executable},
                      GoodCase{"bcj2", "-mf=BCJ2 -m0=lzma", executable},
                      // Incompressible pieces: LZMA2 writes them as stored chunks.
                      GoodCase{"lzma2_stored_chunks", "-m0=lzma2", mixed},
                      GoodCase{"lzma2_all_stored", "-m0=lzma2", random_300k},
                      // Larger than the dictionary: the ring wraps many times.
                      GoodCase{"lzma_past_dictionary", "-m0=lzma:d=64k", text_1m},
                      GoodCase{"lzma2_past_dictionary", "-m0=lzma2:d=64k", text_1m},
                      GoodCase{"lzma_eos_past_dictionary", "-m0=lzma:d=64k:eos", text_1m}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.label); });

// ---- Damaged streams ----------------------------------------------------------

enum class Damage { truncated_pack, longer_unpack, shorter_unpack, trailing_byte, flipped_byte };

struct DamageCase {
  // Not owned: it points into the static labels of damage_cases.
  const char* label;
  std::string options;
  Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.label; }

// Changes the record (or the bytes) the way a damaged archive would say it.
void apply(Damage damage, Opened* archive) {
  // The record is changed after the header was parsed and checked, so the damage reaches the
  // decoder instead of being refused on opening.
  StreamsInfo* streams = &archive->loaded.streams;
  Folder* folder = &streams->folders[0];
  PackStream* pack = &streams->packs[folder->first_pack];
  switch (damage) {
    case Damage::truncated_pack:
      pack->size -= 3;
      break;
    case Damage::longer_unpack:
      // The main coder's output is the folder's output, so its size is how much the stream is
      // expected to give.
      folder->unpack_sizes[folder->main_coder] += 1;
      break;
    case Damage::shorter_unpack:
      folder->unpack_sizes[folder->main_coder] -= 1;
      break;
    case Damage::trailing_byte:
      // The byte after the stream (the header's first) joins it.
      pack->size += 1;
      break;
    case Damage::flipped_byte:
      // Pack offsets count from the end of the 32-byte signature header: a stream at offset 0 with
      // 1000 bytes is hit at image byte 532. The XOR always changes the byte, and only the image
      // changes, not the file on disk.
      archive->image[kSignatureHeaderSize + pack->offset + pack->size / 2] ^= 0x40;
      break;
  }
}

// A data error inside a stream is reported where the decoder stopped, which
// depends on the size of the pieces pulled: the counts are left out.
std::string without_counts(const std::string& message) {
  // Replaces what stands between the equals sign and the next slash: "in=12/40 out=7/9" becomes
  // "in=?/40 out=?/9". The totals stay and are still compared.
  std::string out;
  for (size_t i = 0; i < message.size(); ++i) {
    const bool count_start =
        message.compare(i, 3, "in=") == 0 || message.compare(i, 4, "out=") == 0;
    if (!count_start) {
      out += message[i];
      continue;
    }
    while (message[i] != '=') out += message[i++];
    // Here i is on the equals sign. The loop below stops on the last character before the slash,
    // so the for loop's own step lands on the slash and copies it. Without a slash the rest of the
    // message is dropped.
    out += "=?";
    while (i + 1 < message.size() && message[i + 1] != '/') ++i;
  }
  return out;
}

class DamagedStream : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStream, IsRefusedWithOneMessageAtEveryPieceSize) {
  Opened archive(pack_with_7zz(text_bytes(150 << 10, 3), GetParam().options));
  ASSERT_EQ(archive.opened, 0);
  apply(GetParam().damage, &archive);
  // The file is not damaged by a flip in memory.
  const bool from_file = GetParam().damage != Damage::flipped_byte;
  const Result expected = streamed(&archive, 0, kLargestPiece, from_file);
  ASSERT_FALSE(expected.ok);
  ASSERT_FALSE(expected.message.empty());
  for (const size_t piece : kPieceSizes) {
    const Result got = streamed(&archive, 0, piece, from_file);
    EXPECT_FALSE(got.ok) << "piece " << piece;
    if (GetParam().damage == Damage::flipped_byte) {
      // Only a flipped byte gets this looser comparison; for the other kinds of damage even the
      // counts must agree.
      EXPECT_EQ(without_counts(got.message), without_counts(expected.message)) << "piece " << piece;
    } else {
      EXPECT_EQ(got.message, expected.message) << "piece " << piece;
    }
  }
}

std::vector<DamageCase> damage_cases() {
  const std::pair<const char*, std::string> methods[] = {
      {"lzma", "-m0=lzma"}, {"lzma_eos", "-m0=lzma:eos"}, {"lzma2", "-m0=lzma2"}};
  const std::pair<const char*, Damage> damages[] = {{"truncated_pack", Damage::truncated_pack},
                                                    {"longer_unpack", Damage::longer_unpack},
                                                    {"shorter_unpack", Damage::shorter_unpack},
                                                    {"trailing_byte", Damage::trailing_byte},
                                                    {"flipped_byte", Damage::flipped_byte}};
  // Static because the cases keep bare pointers into these strings and are used long after this
  // function returns. A second call would add to the vector and might move strings that earlier
  // cases point to, so call it once.
  static std::vector<std::string> labels;
  std::vector<DamageCase> cases;
  for (const auto& method : methods) {
    for (const auto& damage : damages) {
      labels.push_back(std::string(method.first) + "_" + damage.first);
    }
  }
  // Pointers are taken only after every label is in place, since a growing vector moves its
  // strings. Both passes must nest the loops alike: lzma2 with shorter_unpack is label 2 * 5 + 2 =
  // 12 in each.
  size_t i = 0;
  for (const auto& method : methods) {
    for (const auto& damage : damages) {
      cases.push_back(DamageCase{labels[i++].c_str(), method.second, damage.second});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Read, DamagedStream, ::testing::ValuesIn(damage_cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
