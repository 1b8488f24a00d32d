// Loading an archive file and checking its signature header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <functional>
#include <string>
#include <utility>

#include "base/endian.h"
#include "format/format.h"
#include "format/limits.h"
#include "ground/last_error.h"
#include "read/archive_file.h"
#include "read/folder_stream.h"
#include "read/loaded_archive.h"
#include "read/start_header.h"
#include "unit/support/archive_builder.h"
#include "unit/support/read_road.h"
#include "unit/support/test_support.h"

using namespace archive_builder;

namespace {

// More than the 160 MiB the reader once held whole.
constexpr uint64_t kLargeFileSize = 0xA000001;
// The messages go on with the path, which the tests append.
constexpr char kZeroFileMessage[] = "not a 7z archive: ";

// The header read from bytes in memory, which messages call memory.7z.
Outcome memory_outcome(const Bytes& bytes) {
  // The opened archive lives inside the lambda, so it is released before the outcome is returned.
  return run_recording([&] {
    test_support::OpenedArchive opened;
    return test_support::open_bytes(bytes, &opened);
  });
}

Bytes two_entry_archive() {
  ArchiveSpec spec;
  spec.entries = {directory("docs"), file("docs/a.txt", text("abc"))};
  return build_archive(spec);
}

struct ImageCase {
  const char* rule;
  std::function<Bytes()> image;
  const char* message;
};

Bytes with(Bytes bytes, size_t at, uint8_t value) {
  // The image is taken by value, so the caller's bytes stay as they were. CRCs are not refreshed,
  // which is why the tests use this for the signature and version bytes that the start-header CRC
  // does not cover.
  bytes[at] = value;
  return bytes;
}

Bytes flipped(Bytes bytes, size_t at) {
  // Flipping a bit changes the byte whatever its value, which writing a fixed value would not
  // ensure.
  bytes[at] ^= 0x01;
  return bytes;
}

// A header whose next-header offset and size are as given, CRCs right.
Bytes signature_with(uint64_t offset, uint64_t size) {
  // Starts from a bare 32-byte signature header; the file does not grow with the size written into
  // it, so the fields can point far past the end.
  Bytes image = signature_archive({}, {});
  const Bytes offset_bytes = le64(offset);
  const Bytes size_bytes = le64(size);
  std::copy(offset_bytes.begin(), offset_bytes.end(), image.begin() + kNextHeaderOffsetOffset);
  std::copy(size_bytes.begin(), size_bytes.end(), image.begin() + kNextHeaderSizeOffset);
  // Must come after both copies, because the start-header CRC covers the offset and the size.
  refresh_crcs(&image);
  return image;
}

TEST(OpenArchive, EachBadImageGetsItsMessage) {
  // The next header ends the file, so three bytes before the end lies inside it.
  const size_t header_at = two_entry_archive().size() - 3;
  // The expected messages also fix the order of the checks. A flipped next-header CRC is reported
  // as a start-header mismatch, because that CRC covers it. The 32 MiB + 1 case ends at 32 +
  // 33554433 = 33554465. In the wrapping case offset and size add up to 2^64 - 1, which still
  // fits; adding the 32 bytes of the signature header wraps to 31.
  const ImageCase cases[] = {
      {"empty file", [] { return Bytes{}; }, "not a 7z archive: memory.7z"},
      {"31 bytes of a signature header",
       [] {
         const Bytes whole = two_entry_archive();
         // One byte short of the signature header. The signature itself is whole, so the message
         // speaks of truncation and not of a foreign file.
         return Bytes(whole.begin(), whole.begin() + 31);
       },
       "archive is truncated: memory.7z has 31 bytes, its signature header ends at 32"},
      {"empty ZIP archive",
       [] {
         // The end record of an empty ZIP file has 22 bytes, fewer than a 7z signature header, so
         // the ZIP test has to come before the length test.
         return cat({{0x50, 0x4B, 0x05, 0x06}, Bytes(18, 0)});
       },
       "ZIP archives are not supported; use the UEFI .7z test package"},
      {"ZIP local file header",
       [] {
         return cat({{0x50, 0x4B, 0x03, 0x04}, Bytes(40, 0)});
       },
       "ZIP archives are not supported; use the UEFI .7z test package"},
      {"ZIP spanning marker",
       [] {
         return Bytes{0x50, 0x4B, 0x07, 0x08};
       },
       "ZIP archives are not supported; use the UEFI .7z test package"},
      {"three ZIP bytes are too few for the ZIP test",
       [] {
         return Bytes{0x50, 0x4B, 0x03};
       },
       "not a 7z archive: memory.7z"},
      {"wrong signature byte", [] { return with(two_entry_archive(), 5, 0x1D); },
       "not a 7z archive: memory.7z"},
      {"major version 1", [] { return with(two_entry_archive(), kMajorVersionOffset, 1); },
       "7z format version 1.4 is not supported"},
      {"flipped bit in the next-header offset",
       [] { return flipped(two_entry_archive(), kNextHeaderOffsetOffset); },
       "start-header CRC mismatch"},
      {"flipped bit in the stored start-header CRC",
       [] { return flipped(two_entry_archive(), kStartHeaderCrcOffset); },
       "start-header CRC mismatch"},
      {"flipped bit in the next-header CRC",
       [] { return flipped(two_entry_archive(), kNextHeaderCrcOffset + 3); },
       "start-header CRC mismatch"},
      {"flipped bit inside the next header",
       [header_at] { return flipped(two_entry_archive(), header_at); }, "next-header CRC mismatch"},
      {"one byte appended",
       [] {
         return cat({two_entry_archive(), {0x00}});
       },
       "archive ends before the end of the file: memory.7z has 130 bytes, its header "
       "ends at 129"},
      {"last byte cut off",
       [] {
         Bytes image = two_entry_archive();
         image.pop_back();
         return image;
       },
       "archive is truncated: memory.7z has 128 bytes, its header ends at 129"},
      {"next header of 32 MiB + 1 past the end", [] { return signature_with(0, 0x2000001); },
       "archive is truncated: memory.7z has 32 bytes, its header ends at 33554465"},
      {"offset and size that wrap around", [] { return signature_with(~0ull - 20, 20); },
       "invalid next-header offset or size"},
      {"an empty header after packed data",
       [] {
         // The header's position, 32 + 4, is exactly the end of the file, so the bounds hold and
         // the zero size is what gets refused.
         return cat({signature_with(4, 0), Bytes(4, 0)});
       },
       "malformed 7z header: no header after 4 bytes of packed data"},
  };
  for (const ImageCase& one : cases) {
    // The image function is called again for the result, so each open gets a newly built image.
    EXPECT_EQ(memory_outcome(one.image()).message, one.message) << one.rule;
    EXPECT_EQ(memory_outcome(one.image()).result, 1) << one.rule;
  }
}

TEST(OpenArchive, ValidArchiveOpensWithAnyMinorVersion) {
  for (uint8_t minor : {0, 2, 4, 0xFF}) {
    // The minor version lies before the bytes that the start-header CRC covers, so the changed
    // image needs no new CRC.
    const Outcome outcome = open_outcome(with(two_entry_archive(), kMinorVersionOffset, minor));
    EXPECT_EQ(outcome.result, 0) << outcome.message;
  }
}

// The open file and the record move to a new owner (as a function returns
// them) and go on reading there; what they left is empty.
TEST(OpenArchive, FileAndRecordMoveToANewOwner) {
  ArchiveSpec spec;
  spec.entries = {file("a.txt", text("abc")), file("b", text("hello"))};
  TempFile path(build_archive(spec));
  ArchiveFile opened;
  ASSERT_EQ(opened.open(path.path()), 0) << last_error_text();
  LoadedArchive read;
  ASSERT_EQ(read_archive_header(&opened, &read), 0) << last_error_text();
  // Both moves come before the stream is opened, because stream.open is given the addresses of the
  // new owners.
  ArchiveFile file = std::move(opened);
  LoadedArchive archive = std::move(read);
  // Checks the moved-from record on purpose: the move must leave it empty, so that the entries
  // have one owner.
  EXPECT_EQ(read.entries, nullptr);
  EXPECT_EQ(read.entry_count, 0u);
  EXPECT_EQ(opened.size(), 0u);
  ASSERT_EQ(archive.entry_count, 2u);
  EXPECT_STREQ(archive.entries[1].name, "b");
  FolderStream stream;
  ASSERT_EQ(stream.open(&file, &archive.streams, 0), 0) << last_error_text();
  // Moves the stream after it was opened and before anything was pulled, so the decoding below
  // runs entirely in the new owner.
  FolderStream moved = std::move(stream);
  EXPECT_EQ(stream.size(), 0u);
  uint8_t data[8] = {};
  size_t got = 0;
  ASSERT_EQ(moved.pull(data, sizeof(data), &got), 0) << last_error_text();
  // The buffer holds 8 bytes and the folder unpacks to 3 + 5 = 8, so one pull has to bring both
  // files, joined in entry order.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), got), "abchello");
}

TEST(OpenArchive, FillsTheRecordFromAPlainHeader) {
  ArchiveSpec spec;
  spec.entries = {directory("docs"), file("docs/a.txt", text("abc")), file("b", text("hello"))};
  const ArchiveParts parts = build_parts(spec);
  const Bytes image = assemble(parts);
  TempFile file(image);
  LoadedArchive archive{};
  ASSERT_EQ(open_archive_header(file.path(), &archive), 0) << last_error_text();
  // For a plain header the view covers the header buffer from its first byte.
  EXPECT_EQ(archive.header_view, archive.decoded_header);
  EXPECT_EQ(archive.header_size, parts.header.join().size());
  ASSERT_EQ(archive.streams.pack_count, 1u);
  // Offsets of packed streams count from the start of the packed area, not of the file, so the
  // first one is 0.
  EXPECT_EQ(archive.streams.packs[0].offset, 0u);
  EXPECT_EQ(archive.streams.packs[0].size, parts.packed_area.size());
  ASSERT_EQ(archive.streams.folder_count, 1u);
  EXPECT_EQ(archive.streams.folders[0].coders[0].method, Method::lzma);
  EXPECT_EQ(folder_unpack_size(&archive.streams.folders[0]), 8u);
  ASSERT_EQ(archive.streams.substream_count, 2u);
  EXPECT_EQ(archive.streams.substreams[0].crc, crc_of(text("abc")));
  EXPECT_EQ(archive.streams.substreams[1].crc, crc_of(text("hello")));
  ASSERT_EQ(archive.entry_count, 3u);
  EXPECT_STREQ(archive.entries[1].name, "docs/a.txt");
  // The length counts the characters of "docs/a.txt" without the terminating zero: 4 + 1 + 5.
  EXPECT_EQ(archive.entries[1].name_length, 10u);
  EXPECT_EQ(archive.entries[0].is_directory, 1u);
  EXPECT_EQ(archive.entries[2].is_directory, 0u);
  // Two of the three entries are files, the same number as the substreams; the directory has none.
  EXPECT_EQ(count_file_entries(&archive), 2u);
  free_loaded_archive(&archive);
  // Freeing also clears the fields, so the record holds no dangling pointers afterwards.
  EXPECT_EQ(archive.decoded_header, nullptr);
  EXPECT_EQ(archive.entries, nullptr);
  EXPECT_EQ(archive.entry_count, 0u);
}

TEST(OpenArchive, MissingFileCannotBeOpened) {
  const Outcome outcome = run_recording([] {
    LoadedArchive archive{};
    const int result = open_archive_header("/nonexistent/tarnel/archive.7z", &archive);
    // The record is released after a failed open as well, so the result is saved first.
    free_loaded_archive(&archive);
    return result;
  });
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.message,
            "cannot open archive /nonexistent/tarnel/archive.7z: No such file or directory");
}

TEST(OpenArchive, DirectoryIsNoArchive) {
  test_support::TempDir dir;
  const std::string path = dir.path();
  const Outcome outcome = run_recording([&] {
    LoadedArchive archive{};
    const int result = open_archive_header(path.c_str(), &archive);
    free_loaded_archive(&archive);
    return result;
  });
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.message, "archive path is a directory: " + path);
}

TEST(OpenArchive, InvalidUtf8PathFailsWithTheConversionMessage) {
  const Outcome outcome = run_recording([] {
    LoadedArchive archive{};
    // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it. The character after the
    // escape also must not be a hex digit, or the compiler would take it into the escape.
    const int result = open_archive_header("bad\xC3(.7z", &archive);
    free_loaded_archive(&archive);
    return result;
  });
  EXPECT_EQ(outcome.result, 1);
  EXPECT_NE(outcome.message, "");
  // rfind with position 0 tests the start of the message alone. The path must be refused before an
  // open is tried; the wording of the conversion message is left free.
  EXPECT_EQ(outcome.message.rfind("cannot open archive", 0), std::string::npos);
}

// A sparse file of more than 160 MiB: only its start is read, and it is
// no archive.
TEST(OpenArchive, LargeFileIsReadOnlyAtItsStart) {
  TempFile file({});
  // truncate extends the empty file without writing data, so it takes hardly any disk space and
  // reads as zeros, which do not match the 7z signature.
  ASSERT_EQ(truncate(file.path(), kLargeFileSize), 0);
  const Outcome outcome = run_recording([&] {
    LoadedArchive archive{};
    const int result = open_archive_header(file.path(), &archive);
    free_loaded_archive(&archive);
    return result;
  });
  EXPECT_EQ(outcome.message, kZeroFileMessage + std::string(file.path()));
}

// Files in /sys report 4096 bytes and give fewer.
TEST(OpenArchive, FileThatGivesFewerBytesThanItsSizeIsAShortRead) {
  const char* path = "/sys/kernel/mm/transparent_hugepage/enabled";
  // Not every kernel or container offers this file, so its absence skips the test.
  if (access(path, R_OK) != 0) GTEST_SKIP() << path << " is not readable here";
  const Outcome outcome = run_recording([&] {
    LoadedArchive archive{};
    const int result = open_archive_header(path, &archive);
    free_loaded_archive(&archive);
    return result;
  });
  // Compares the start of the message; what follows the colon is printed on failure but not fixed
  // here.
  EXPECT_EQ(outcome.message.rfind(std::string("cannot read archive ") + path + ": ", 0), 0u)
      << outcome.message;
}

// In a child whose address space could not hold the file: nothing of it is
// held.
TEST(OpenArchive, LargeFileOpensInLittleAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space";
#endif
  // Valgrind is noticed at run time, while the sanitizer above is known when compiling.
  if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "address-space limits do not apply under valgrind";
  TempFile file({});
  ASSERT_EQ(truncate(file.path(), kLargeFileSize), 0);
  // The room is 16 MiB and the file is 160 MiB + 1 byte, so reading or mapping it whole would fail
  // with another message than the one for a foreign file.
  EXPECT_EQ(open_with_address_room(file.path(), 16 << 20),
            std::string("Tarnel: ") + kZeroFileMessage + file.path());
}

}  // namespace

// ---- The header alone, for listing ------------------------------------------

namespace {

// A 7z NUMBER at data[*at], as the format writes it.
uint64_t read_7z_number(const Bytes& data, size_t* at) {
  // The leading one bits of the first byte tell how many bytes follow. They hold the low bytes of
  // the value, lowest first, and the remaining bits of the first byte are the highest part. For 85
  // 10, one byte follows: the value is 0x10 plus 5 << 8, which is 0x510. *at ends up behind the
  // number, and data must hold all of it.
  const uint8_t first = data[(*at)++];
  uint8_t mask = 0x80;
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    if ((first & mask) == 0) {
      // mask is the first clear bit, so mask - 1 keeps the bits below it; they go above the i
      // bytes already read.
      const uint64_t high = first & (mask - 1u);
      return value | (high << (8 * i));
    }
    value |= uint64_t{data[(*at)++]} << (8 * i);
    mask >>= 1;
  }
  // Reached when the first byte is 0xFF: eight bytes followed and it has no bits left for the
  // value.
  return value;
}

Bytes seven_zip_archive(const std::string& options) {
  // The 20 KiB of random bytes hardly compress, so the packed data is sure to be long enough for
  // the tests that overwrite it.
  return test_support::seven_zip_archive_of({{"a.txt", test_support::text_bytes(100 << 10, 1)},
                                             {"b.bin", test_support::random_bytes(20 << 10, 2)}},
                                            options);
}

struct Listed {
  int result;
  std::string message;
  std::vector<std::string> names;
};

Listed list_header(const char* path) {
  Listed listed{};
  const Outcome outcome = run_recording([&] {
    LoadedArchive archive{};
    const int result = open_archive_header(path, &archive);
    // A failed open adds no names, because the result is part of the loop condition.
    for (uint64_t i = 0; result == 0 && i < archive.entry_count; ++i) {
      // Copies the name into a std::string, since the entries are freed before the lambda returns.
      listed.names.push_back(archive.entries[i].name);
    }
    free_loaded_archive(&archive);
    return result;
  });
  listed.result = outcome.result;
  listed.message = outcome.message;
  return listed;
}

}  // namespace

// Every byte of the file data overwritten: a reader that looked at it (or
// at its CRCs) would fail; the header alone is enough to list.
TEST(OpenArchiveHeader, ListsWithThePackedDataOverwritten) {
  // The first option leaves the header plain, the second has it packed, so both ways of reading it
  // are tried.
  for (const std::string options : {"-mhc=off", "-mhc=on"}) {
    Bytes archive = seven_zip_archive(options);
    const uint64_t offset = load_le64(archive.data() + kNextHeaderOffsetOffset);
    uint64_t data_end = offset;
    // 0x17 marks an encoded header. Its packed bytes lie before the next header, so overwriting up
    // to the offset would destroy the header as well.
    if (archive[kSignatureHeaderSize + offset] == 0x17) {
      // The encoded header's own packed stream starts where the data ends.
      size_t at = kSignatureHeaderSize + offset + 2;
      data_end = read_7z_number(archive, &at);
    }
    // With little or no data to overwrite, the test would pass without showing anything.
    ASSERT_GT(data_end, 1000u) << options;
    // No CRC is refreshed: the two checked on opening cover the start header and the next header,
    // and neither is touched.
    memset(archive.data() + kSignatureHeaderSize, 0xEE, data_end);
    TempFile file(archive);
    const Listed listed = list_header(file.path());
    ASSERT_EQ(listed.result, 0) << options << ": " << listed.message;
    EXPECT_EQ(listed.names, (std::vector<std::string>{"a.txt", "b.bin"})) << options;
  }
}

// A hole of more than 160 MiB before the next header.
TEST(OpenArchiveHeader, ListsAnArchiveWithALargeHole) {
  ArchiveSpec spec;
  // A directory and an empty file have no contents to pack, so nothing in the header refers to
  // bytes inside the hole.
  spec.entries = {directory("d"), file("d/empty", {})};
  const Bytes small = build_archive(spec);
  const uint64_t small_offset = load_le64(small.data() + kNextHeaderOffsetOffset);
  // The header is moved as it is, so its stored size and CRC stay right and the offset alone has
  // to change.
  const Bytes next_header(small.begin() + kSignatureHeaderSize + small_offset, small.end());
  Bytes start(small.begin(), small.begin() + kSignatureHeaderSize);
  const uint64_t offset = kLargeFileSize + (1 << 20);
  const Bytes offset_bytes = le64(offset);
  std::copy(offset_bytes.begin(), offset_bytes.end(), start.begin() + kNextHeaderOffsetOffset);
  // The start-header CRC covers the offset, size and CRC of the next header, bytes 12 to 31, so it
  // is computed after the new offset is in place.
  const Bytes start_crc = le32(crc_of(Bytes(start.begin() + kNextHeaderOffsetOffset, start.end())));
  std::copy(start_crc.begin(), start_crc.end(), start.begin() + kStartHeaderCrcOffset);
  TempFile file(start);
  const int fd = open(file.path(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Writing far past the end leaves a hole that reads as zeros, so the test needs neither the
  // memory nor the disk space for it.
  ASSERT_EQ(pwrite(fd, next_header.data(), next_header.size(),
                   static_cast<off_t>(kSignatureHeaderSize + offset)),
            static_cast<ssize_t>(next_header.size()));
  close(fd);
  const Listed listed = list_header(file.path());
  ASSERT_EQ(listed.result, 0) << listed.message;
  EXPECT_EQ(listed.names, (std::vector<std::string>{"d", "d/empty"}));
}

// The refusals of the whole-image reader where the header alone shows them.
TEST(OpenArchiveHeader, RefusesWhatTheHeaderShowsWrong) {
  Bytes archive = seven_zip_archive("-mhc=off");
  const uint64_t offset = load_le64(archive.data() + kNextHeaderOffsetOffset);
  Bytes bad_crc = archive;
  // The stored CRC is left alone, so the header is refused before its changed byte is parsed.
  bad_crc[kSignatureHeaderSize + offset + 3] ^= 1;
  Bytes cut(archive.begin(), archive.end() - 1);
  // PATH stands for the archive's name, which differs between the file and the memory road and is
  // not known until the temporary file exists.
  const std::pair<Bytes, std::string> cases[] = {
      {bad_crc, "next-header CRC mismatch"},
      {cut, "archive is truncated: PATH has " + std::to_string(cut.size()) +
                " bytes, its header ends at " + std::to_string(archive.size())},
      {Bytes{0x50, 0x4B, 0x03, 0x04},
       "ZIP archives are not supported; use the UEFI .7z test package"},
      {Bytes(10, 0), "not a 7z archive: PATH"}};
  const auto named = [](std::string message, const std::string& path) {
    // Messages without a name hold no PATH and come back unchanged.
    const size_t at = message.find("PATH");
    return at == std::string::npos ? message : message.replace(at, 4, path);
  };
  for (const auto& [bytes, message] : cases) {
    TempFile file(bytes);
    // The same bytes go through the file and through memory, and both must give the same refusal
    // apart from the name.
    EXPECT_EQ(list_header(file.path()).message, named(message, file.path()));
    EXPECT_EQ(memory_outcome(bytes).message, named(message, "memory.7z"));
  }
}
