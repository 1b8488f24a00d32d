// 7zAES archives 7zz makes at test time, read through the folder stream as
// the commands read them: the data with the right password (encrypted data,
// encrypted headers, sizes around the block edge that the padding fills),
// and the messages for a wrong password and for none.
#include <gtest/gtest.h>

#include <string>

#include "ground/last_error.h"
#include "read/archive_file.h"
#include "read/folder_stream.h"
#include "read/loaded_archive.h"
#include "read/password.h"
#include "unit/support/archive_builder.h"
#include "unit/support/read_road.h"
#include "unit/support/test_support.h"

namespace {

using archive_builder::Outcome;
using archive_builder::run_recording;
using test_support::Bytes;

// A throwaway password of this run.
const std::string kPasswordText = test_support::throwaway_password();
const char* const kPassword = kPasswordText.c_str();

struct Encrypted {
  Password password{};
  ArchiveFile file;
  LoadedArchive archive;
};

// Opens archive (which must outlive it) with the password given, or with
// none when password is null.
int open_encrypted(const Bytes& archive, const char* password, Encrypted* opened,
                   bool with_record = true) {
  if (password != nullptr) {
    std::string copy = password;
    if (password_give(&opened->password, copy.data()) != 0) return 1;
    EXPECT_EQ(copy, std::string(copy.size(), '\0'));  // wiped where it was given
  }
  if (opened->file.open_memory(archive.data(), archive.size(), "secret.7z") != 0) return 1;
  if (with_record) opened->file.use_password(&opened->password);
  return read_archive_header(&opened->file, &opened->archive);
}

Outcome read_all(const Bytes& archive, const char* password, Bytes* data, bool with_record = true) {
  return run_recording([&] {
    Encrypted opened;
    int status = open_encrypted(archive, password, &opened, with_record);
    for (uint64_t f = 0; status == 0 && f < opened.archive.streams.folder_count; ++f) {
      HeapPtr<uint8_t> folder = pull_whole_folder(&opened.file, &opened.archive.streams, f, 4096);
      if (!folder) {
        status = 1;
        break;
      }
      const uint64_t size = folder_unpack_size(&opened.archive.streams.folders[f]);
      data->insert(data->end(), folder.get(), folder.get() + size);
    }
    password_wipe(&opened.password);
    free_loaded_archive(&opened.archive);
    return status;
  });
}

TEST(EncryptedArchive, DecodesWith7zzsPassword) {
  struct Case {
    const char* options;
    size_t size;
  };
  // Copy keeps the AES stream the file's size: 0, 1, 15, 16 and 17 bytes
  // sit on both sides of a block's edge.
  const Case cases[] = {
      {"-m0=copy", 1},
      {"-m0=copy", 15},
      {"-m0=copy", 16},
      {"-m0=copy", 17},
      {"-m0=copy", 100000},
      {"-m0=lzma2", 70000},
      {"-m0=lzma -mhe=on", 5000},
      {"-mhe=on -mhc=off", 33},
  };
  for (const Case& c : cases) {
    const Bytes content = test_support::text_bytes(c.size, 3);
    const std::string options = std::string(c.options) + " '-p" + kPassword + "'";
    const Bytes archive = test_support::seven_zip_archive_of({{"file.txt", content}}, options);
    ASSERT_FALSE(archive.empty());
    Bytes data;
    const Outcome outcome = read_all(archive, kPassword, &data);
    EXPECT_EQ(outcome.result, 0) << c.options << " " << c.size << ": " << outcome.message;
    EXPECT_TRUE(data == content) << c.options << " " << c.size;
  }
}

TEST(EncryptedArchive, WrongOrMissingPasswordIsNamed) {
  const Bytes content = test_support::text_bytes(3000, 5);
  const std::string password = std::string("'-p") + kPassword + "'";
  const Bytes data_only =
      test_support::seven_zip_archive_of({{"file.txt", content}}, "-m0=lzma2 " + password);
  const Bytes headers_too =
      test_support::seven_zip_archive_of({{"file.txt", content}}, "-mhe=on " + password);
  // BCJ2's CALL and JUMP streams are decrypted and decoded whole first.
  const Bytes bcj2 = test_support::seven_zip_archive_of(
      {{"ls", test_support::read_file("/usr/bin/ls")}}, "-mf=BCJ2 " + password);
  const std::string wrong = "wrong password or damaged archive: secret.7z";
  const std::string none =
      "no terminal to ask for the password of secret.7z: give it with -p{password}";
  struct Case {
    const Bytes* archive;
    const char* password;
    bool with_record;
    std::string message;
  };
  const Case cases[] = {
      {&data_only, "pass word", true, wrong}, {&headers_too, "Pass w\xC3\xB6rd", true, wrong},
      {&headers_too, "", true, wrong},        {&bcj2, "pass", true, wrong},
      {&data_only, nullptr, false, none},     {&headers_too, nullptr, false, none},
  };
  for (const Case& c : cases) {
    Bytes data;
    const Outcome outcome = read_all(*c.archive, c.password, &data, c.with_record);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.message, c.message) << (c.password ? c.password : "(none)");
  }
}

TEST(EncryptedArchive, PaddingOtherThanTheLastBlockIsRefused) {
  const Bytes content = test_support::text_bytes(40, 5);
  Bytes archive = test_support::seven_zip_archive_of(
      {{"file.txt", content}}, std::string("-m0=copy -mhc=off '-p") + kPassword + "'");
  Encrypted opened;
  ASSERT_EQ(open_encrypted(archive, kPassword, &opened), 0) << last_error_text();
  // The AES coder's output claimed a block shorter than its packed stream.
  opened.archive.streams.folders[0].unpack_sizes[0] -= 16;
  const Outcome outcome = run_recording(
      [&] { return pull_whole_folder(&opened.file, &opened.archive.streams, 0, 4096) ? 0 : 1; });
  EXPECT_EQ(outcome.message,
            "AES-256 stream of a size that is not its unpack size in whole blocks");
  password_wipe(&opened.password);
  free_loaded_archive(&opened.archive);
}

}  // namespace
