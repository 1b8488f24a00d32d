// The l command: one line per entry in header order, byte for byte.
#include "commands/list_archive.h"

#include <gtest/gtest.h>

#include "format/format.h"
#include "unit/support/archive_builder.h"
#include "unit/support/test_support.h"

using namespace archive_builder;

namespace {

// Feeds built archive images to list_archive and compares its result, the recorded message and the
// captured stdout with exact text. Several tests start from mixed_spec, change the spec or the
// ArchiveParts built from it, and pass the image to list(), which puts it in a temporary file and
// runs the command. Changes that must not affect the listing have to reproduce kMixedListing,
// while refused archives have to give result 1 and print nothing. A Listing carries the path
// because error messages name the archive, and that name is known only once the file exists.
struct Listing {
  Outcome outcome;
  std::string printed;
  std::string path;  // of the archive listed
};

// The temporary file has to exist while the command runs, so the path is copied out for messages
// compared after it goes out of scope. The outcome is set by reference inside the capture, because
// the return value there is the printed text.
Listing list(const Bytes& image) {
  TempFile file(image);
  Listing out;
  out.path = file.path();
  out.printed = test_support::capture_stdout(
      [&] { out.outcome = run_recording([&] { return list_archive(plain_request(CommandKind::list, file.path())); }); });
  return out;
}

// The files hold 1234 + 0 + 3 = 1237 bytes, a total the failure cases build on. One directory is
// spelled with a trailing slash and one without, and the listing keeps both spellings.
ArchiveSpec mixed_spec() {
  ArchiveSpec spec;
  spec.entries = {directory("docs"), file("docs/readme.txt", Bytes(1234, 'r')),
                  file("docs/empty", {}), directory("docs/sub/"), file("top.bin", text("xyz"))};
  return spec;
}

// Sizes are right-aligned to end in column 14, with a dash for a directory: 1234 follows nine
// spaces, 0 follows twelve.
const char kMixedListing[] =
    "D            - docs\n"
    "F         1234 docs/readme.txt\n"
    "F            0 docs/empty\n"
    "D            - docs/sub/\n"
    "F            3 top.bin\n";

TEST(ListArchive, PrintsEveryEntryInHeaderOrder) {
  const Listing listing = list(build_archive(mixed_spec()));
  EXPECT_EQ(listing.outcome.result, 0) << listing.outcome.message;
  EXPECT_EQ(listing.printed, kMixedListing);
}

TEST(ListArchive, EncodedHeadersListLikeThePlainOne) {
  // Four runs: each coder serves both the file data and the encoded header, with with_crc on and
  // off.
  for (Coder coder : {Coder::lzma1, Coder::lzma2}) {
    for (bool with_crc : {true, false}) {
      ArchiveSpec spec = mixed_spec();
      spec.coder = coder;
      spec.encoded = true;
      spec.encoding = {coder, with_crc};
      const Listing listing = list(build_archive(spec));
      EXPECT_EQ(listing.outcome.result, 0) << listing.outcome.message;
      EXPECT_EQ(listing.printed, kMixedListing) << "coder " << int(coder) << " crc " << with_crc;
    }
  }
}

TEST(ListArchive, TimesPaddingAndUnixAttributesChangeNothing) {
  ArchiveSpec spec = mixed_spec();
  spec.mtime = true;
  spec.dummy = true;
  spec.attributes = false;
  // Five values, one per entry of mixed_spec in order, so the first and fourth belong to the
  // directories. A new entry there needs a value here.
  spec.extra_properties = {
      attributes_property({0x41ED8010, 0x81A48020, 0x81A48020, 0x41ED8010, 0x81ED8020})};
  const Listing listing = list(build_archive(spec));
  EXPECT_EQ(listing.outcome.result, 0) << listing.outcome.message;
  EXPECT_EQ(listing.printed, kMixedListing);
}

// The folder is never decoded, so its bytes do not matter to the listing.
TEST(ListArchive, DamagedPackedDataStillLists) {
  ArchiveParts parts = build_parts(mixed_spec());
  // Overwriting in place after build_parts keeps the length, so the header still describes a
  // packed area of the right size.
  for (uint8_t& byte : parts.packed_area) byte = 0xA5;
  const Listing listing = list(assemble(parts));
  EXPECT_EQ(listing.outcome.result, 0) << listing.outcome.message;
  EXPECT_EQ(listing.printed, kMixedListing);
}

// Listing reads the header as extraction does: what one refuses, so does the other.
TEST(ListArchive, StrayFolderDataIsRefusedAsExtractionRefusesIt) {
  ArchiveSpec spec;
  spec.entries = {directory("a"), directory("a/b")};
  ArchiveParts parts = build_parts(spec);
  // Two directories need no data, so no entry can claim the 77 bytes this folder declares.
  parts.header.unpack_info = unpack_info(lzma2_coder(0), 77);
  const Listing listing = list(assemble(parts));
  EXPECT_EQ(listing.outcome.result, 1);
  EXPECT_EQ(listing.outcome.message,
            "malformed 7z header: a folder's data belongs to no entry, in " + listing.path);
  EXPECT_EQ(listing.printed, "");
}

TEST(ListArchive, NamesArePrintedAsDecoded) {
  ArchiveSpec spec;
  // A name used as a printf format would lose its percent sequences, and %n would write to memory.
  // The empty name leaves its line ending in the separating space.
  spec.entries = {file("100% done %s %n", text("1")),
                  file("caf\xC3\xA9/\xF0\x9F\x98\x80", text("22")), file("", text("333"))};
  const Listing listing = list(build_archive(spec));
  EXPECT_EQ(listing.outcome.result, 0) << listing.outcome.message;
  EXPECT_EQ(listing.printed,
            "F            1 100% done %s %n\n"
            "F            2 caf\xC3\xA9/\xF0\x9F\x98\x80\n"
            "F            3 \n");
}

TEST(ListArchive, LargestSizeFillsTheField) {
  ArchiveSpec spec;
  spec.entries = {file("a", text("x")), file("b", text("y"))};
  ArchiveParts parts = build_parts(spec);
  // The header claims 0x8000000 = 134217728 bytes although only two were packed; listing does not
  // decode them, so the claim stands.
  parts.header.unpack_info = unpack_info(pack_lzma1(text("xy")).coder, 0x8000000);
  // The two sizes must add up to the folder: 1 + 134217727 = 134217728.
  parts.header.substreams_info = substreams_info({1, 0x8000000 - 1}, {0, 0});
  const Listing listing = list(assemble(parts));
  EXPECT_EQ(listing.outcome.result, 0) << listing.outcome.message;
  EXPECT_EQ(listing.printed, "F            1 a\nF    134217727 b\n");
}

TEST(ListArchive, FailuresPrintNoEntryLine) {
  ArchiveParts sizes_too_large = build_parts(mixed_spec());
  // 1234 + 4 = 1238 already exceeds the folder's 1237 bytes.
  sizes_too_large.header.substreams_info = substreams_info({1234, 4, 0}, {0, 0, 0});
  ArchiveParts refused_property = build_parts(mixed_spec());
  // The property goes in before the last byte, which closes the file properties. Its single data
  // byte is zero, so it is refused even though it marks no entry.
  refused_property.header.files_info.insert(refused_property.header.files_info.end() - 1,
                                            {kAnti, 0x01, 0x00});
  ArchiveParts two_packs = build_parts(mixed_spec());
  two_packs.header.pack_info = cat({{kPackInfo, 0, 2, kSize}, number(1), number(1), {kEnd}});
  // PATH in a message stands for the temporary file's name, which differs from run to run and is
  // filled in after listing.
  struct FailureCase {
    const char* rule;
    Bytes image;
    const char* message;
  };
  const FailureCase cases[] = {
      // A damaged header is named by its archive, unless its message names it.
      {"substream sizes past the folder", assemble(sizes_too_large),
       "substream sizes exceed solid stream, in PATH"},
      {"anti-item marker", assemble(refused_property),
       "anti-items (deletion markers) are not supported, in PATH"},
      {"two pack streams for one folder", assemble(two_packs),
       "malformed 7z header: 2 packed streams for folders that use 1, in PATH"},
      {"not an archive", text("plain text, longer than a signature header"),
       "not a 7z archive: PATH"},
      {"cut inside the signature header", Bytes(kSignature, kSignature + 6),
       "archive is truncated: PATH has 6 bytes, its signature header ends at 32"},
  };
  for (const FailureCase& one : cases) {
    const Listing listing = list(one.image);
    std::string expected = one.message;
    if (expected.find("PATH") != std::string::npos) {
      expected.replace(expected.find("PATH"), 4, listing.path);
    }
    EXPECT_EQ(listing.outcome.result, 1) << one.rule;
    EXPECT_EQ(listing.outcome.message, expected) << one.rule;
    EXPECT_EQ(listing.printed, "") << one.rule;
  }
}

TEST(ListArchive, MissingArchiveCannotBeOpened) {
  const Outcome outcome = run_recording([] { return list_archive(plain_request(CommandKind::list, "/nonexistent/x.7z")); });
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.message,
            "cannot open archive /nonexistent/x.7z: No such file or directory");
}

}  // namespace
