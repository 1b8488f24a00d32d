// The technical listing's words for attributes, times and coders, as 7zz
// writes them.
#include <gtest/gtest.h>

#include <string>

#include "commands/entry_words.h"
#include "format/format.h"

namespace {

// Passes attribute words, times and coder descriptions to attribute_text, time_text and
// method_text and compares the text they write. Small wrappers hold the buffers, sized by the
// constants the functions come with, and return strings. The coder builders fill in a method with
// its id and property bytes, and folder_of lines them up in a Folder for method to print.
std::string attributes(uint32_t word) {
  char text[kAttributeTextSize];
  attribute_text(word, text);
  return text;
}

TEST(EntryWords, Attributes) {
  // The low bits hold the attribute letters, and 0x8000 says that the upper 16 bits are a Unix
  // mode: 0100644 there gives -rw-r--r--. A set-id bit shows as s over an execute right (0106755)
  // and as S without one (0106644).
  const struct {
    uint32_t word;
    const char* shown;
  } cases[] = {
      {0x10, "D"},
      {0x20, "A"},
      {0x27, "RHSA"},
      {0x00, ""},
      {0x20 | 0x8000 | (0100644u << 16), "A -rw-r--r--"},
      {0x10 | 0x8000 | (040755u << 16), "D drwxr-xr-x"},
      {0x21 | 0x8000 | (0100444u << 16), "RA -r--r--r--"},
      {0x20 | 0x8000 | (0120777u << 16), "A lrwxrwxrwx"},
      {0x20 | 0x8000 | (0106755u << 16), "A -rwsr-sr-x"},
      {0x20 | 0x8000 | (0106644u << 16), "A -rwSr-Sr--"},
      {0x10 | 0x8000 | (041777u << 16), "D drwxrwxrwt"},
      {0x8000 | (0100600u << 16), "-rw-------"},
      {0x20 | 0x8000, "A"},  // the flag without a mode
  };
  for (const auto& c : cases) EXPECT_EQ(attributes(c.word), c.shown) << std::hex << c.word;
}

TEST(EntryWords, TimeToTheHundredNanoseconds) {
  char text[kTimeTextSize];
  // The time counts 100 ns steps from 1601, so the last seven digits, 2500001, are the printed
  // fraction. Zero is a real date, not a missing one.
  time_text(126256467062500001ull, text);
  EXPECT_STREQ(text, "2001-02-03 04:05:06.2500001");
  time_text(0, text);
  EXPECT_STREQ(text, "1601-01-01 00:00:00.0000000");
}

Folder folder_of(std::initializer_list<FolderCoder> coders) {
  Folder folder{};
  // The count starts at 0 from the initialization and doubles as the next index, so the coders
  // keep the order of the list, which must fit the array.
  for (const FolderCoder& coder : coders) folder.coders[folder.coder_count++] = coder;
  return folder;
}

// A coder whose properties are a byte and a 32-bit size, as LZMA's and PPMd's.
FolderCoder byte_and_size(Method method, uint8_t family, uint8_t first, uint32_t size) {
  FolderCoder coder{};
  coder.method = method;
  coder.id_size = 3;
  coder.id[0] = 0x03;
  coder.id[1] = family;
  coder.id[2] = 0x01;
  coder.property_size = 5;
  coder.properties[0] = first;
  // Little-endian: 1 << 24 is stored as 00 00 00 01.
  for (int i = 0; i < 4; ++i) coder.properties[1 + i] = static_cast<uint8_t>(size >> (8 * i));
  return coder;
}

FolderCoder lzma(uint8_t settings, uint32_t dictionary) {
  return byte_and_size(Method::lzma, 0x01, settings, dictionary);
}

// The single property byte encodes the dictionary as (2 or 3) << (code / 2 + 11), with 3 for odd
// codes: 18 gives 2 << 20 and 19 gives 3 << 20.
FolderCoder lzma2(uint8_t code) {
  FolderCoder coder{};
  coder.method = Method::lzma2;
  coder.id_size = 1;
  coder.id[0] = 0x21;
  coder.property_size = 1;
  coder.properties[0] = code;
  return coder;
}

FolderCoder ppmd(uint8_t order, uint32_t memory) {
  return byte_and_size(Method::ppmd, 0x04, order, memory);
}

FolderCoder bcj() {
  FolderCoder coder{};
  coder.method = Method::bcj_x86;
  coder.id_size = 4;
  const uint8_t id[] = {0x03, 0x03, 0x01, 0x03};
  memcpy(coder.id, id, sizeof(id));
  return coder;
}

std::string method(const Folder& folder) {
  char text[kMethodTextSize];
  method_text(folder, text);
  return text;
}

TEST(EntryWords, MethodsLastCoderFirstWithTheirDictionaries) {
  // 93 is lc3 lp0 pb2, the usual settings, which are not printed. A power of two prints as its
  // exponent, other sizes as whole m or k, and the rest as plain bytes.
  EXPECT_EQ(method(folder_of({lzma(93, 1u << 24)})), "LZMA:24");
  EXPECT_EQ(method(folder_of({lzma(93, 3u << 20)})), "LZMA:3m");
  EXPECT_EQ(method(folder_of({lzma(93, 192u << 10)})), "LZMA:192k");
  EXPECT_EQ(method(folder_of({lzma(93, 1000)})), "LZMA:1000");
  // lc0 lp2 pb0 is 0 + 2 * 9 + 0 * 45.
  EXPECT_EQ(method(folder_of({lzma(18, 1u << 20)})), "LZMA:20:lc0:lp2:pb0");
  EXPECT_EQ(method(folder_of({lzma2(18)})), "LZMA2:21");  // 2 << 20
  EXPECT_EQ(method(folder_of({lzma2(19)})), "LZMA2:3m");
  EXPECT_EQ(method(folder_of({bcj(), lzma(93, 1u << 16)})), "LZMA:16 BCJ");
  // As 7zz names PPMd: its order, and the memory with bytes marked.
  EXPECT_EQ(method(folder_of({ppmd(6, 1u << 24)})), "PPMD:o6:mem24");
  EXPECT_EQ(method(folder_of({ppmd(32, 3u << 20)})), "PPMD:o32:mem3m");
  EXPECT_EQ(method(folder_of({ppmd(2, 1536u << 10)})), "PPMD:o2:mem1536k");
  // 65540 is 65536 + 4, no multiple of 1024, so it stays in bytes.
  EXPECT_EQ(method(folder_of({ppmd(8, 65540)})), "PPMD:o8:mem65540b");
}

}  // namespace
