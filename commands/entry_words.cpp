/*
 * Turns the raw fields of an entry and its folder into the short texts of the technical listing,
 * each written into a buffer of the caller with a fixed size. attribute_text puts the FAT letters
 * first and lets unix_mode_text add the mode. method_text walks the coders of a folder and has
 * coder_settings append the settings of each, with size_setting choosing the shortest unit for
 * memory sizes.
 */
#include "commands/entry_words.h"

#include "codec/ppmd_decoder.h"
#include "format/format.h"
#include "fs/file_time.h"
#include "base/endian.h"
#include "platform/platform.h"

namespace {

char unix_type(uint32_t mode) {
  switch (mode & 0xF000) {
    case 0x4000: return 'd';
    case 0xA000: return 'l';
    case 0x2000: return 'c';
    case 0x6000: return 'b';
    case 0x1000: return 'p';
    case 0xC000: return 's';
    default: return '-';
  }
}

// rwx for each of owner, group and others, with set-uid, set-gid and sticky
// shown in the execute places as ls shows them.
void unix_mode_text(uint32_t mode, char* out) {
  static const char kLetters[] = "rwx";
  out[0] = unix_type(mode);
  // Bit 8, the owner's read bit, comes first and bit 0 last, so 0644 gives "rw-r--r--".
  for (int i = 0; i < 9; ++i) out[1 + i] = (mode >> (8 - i)) & 1 ? kLetters[i % 3] : '-';
  const struct {
    uint32_t bit;
    int place;
    char set;
  } kSpecial[] = {{04000, 3, 's'}, {02000, 6, 's'}, {01000, 9, 't'}};
  for (const auto& special : kSpecial) {
    if ((mode & special.bit) == 0) continue;
    // The places count the type letter at 0, so 3, 6 and 9 are the execute letters. A lower case
    // letter means that execute is set as well: 04755 gives "rws" for the owner, 04644 gives
    // "rwS". It must run after the loop that fills in the x.
    out[special.place] = out[special.place] == 'x' ? special.set : static_cast<char>(special.set - 0x20);
  }
  out[10] = '\0';
}

// 7zz's short form of a memory size after its label: a power of two as its
// exponent, else in m, k or bytes (with byte_unit after them).
size_t size_setting(const char* label, uint32_t size, const char* byte_unit, char* out,
                    size_t room) {
  // Exact powers of two are tried first: 1 << 24 gives ":24", while 3 << 20 falls through to ":3m"
  // and 1536 to plain bytes.
  for (int bits = 0; bits < 32; ++bits) {
    if (size == (uint32_t{1} << bits)) {
      return static_cast<size_t>(snprintf(out, room, ":%s%d", label, bits));
    }
  }
  if (size % (1u << 20) == 0) {
    return static_cast<size_t>(snprintf(out, room, ":%s%um", label, size >> 20));
  }
  if (size % (1u << 10) == 0) {
    return static_cast<size_t>(snprintf(out, room, ":%s%uk", label, size >> 10));
  }
  return static_cast<size_t>(snprintf(out, room, ":%s%u%s", label, size, byte_unit));
}

size_t dictionary_text(uint32_t size, char* out, size_t room) {
  return size_setting("", size, "", out, room);
}

size_t coder_settings(const FolderCoder& coder, char* out, size_t room) {
  // Only the low six bits of the first property byte are shown, so 0x53 gives ":19".
  if (coder.method == Method::aes256 && coder.property_size > 0) {
    return static_cast<size_t>(snprintf(out, room, ":%u", coder.properties[0] & 0x3Fu));
  }
  if (coder.method == Method::lzma2 && coder.property_size == 1) {
    const uint8_t code = coder.properties[0];
    if (code > kLzma2MaxDictionaryByte) return 0;
    // Codes alternate between 2 and 3 times a power of two: code 24 is 2 << 23, shown as ":24",
    // and code 25 is 3 << 23, shown as ":24m". The top code is set apart because its shift would
    // not fit in 32 bits.
    const uint32_t size = code == kLzma2MaxDictionaryByte
                              ? UINT32_MAX
                              : (2u | (code & 1u)) << (code / 2 + 11);
    return dictionary_text(size, out, room);
  }
  // The properties are one byte of order and four of memory size, little-endian: order 6 with 16
  // MiB gives ":o6:mem24".
  if (coder.method == Method::ppmd && coder.property_size == kPpmdPropertySize) {
    const size_t used =
        static_cast<size_t>(snprintf(out, room, ":o%u", coder.properties[0]));
    return used + size_setting("mem", load_le32(coder.properties + 1), "b", out + used,
                               room - used);
  }
  if (coder.method != Method::lzma || coder.property_size != kLzma1PropertySize) return 0;
  size_t used = dictionary_text(load_le32(coder.properties + 1), out, room);
  // The byte packs (pb * 5 + lp) * 9 + lc. The usual 93 unpacks to lc 3, lp 0 and pb 2 and adds
  // nothing; 108 unpacks to 0, 2 and 2 and adds ":lc0:lp2".
  const unsigned lc = coder.properties[0] % 9;
  const unsigned lp = coder.properties[0] / 9 % 5;
  const unsigned pb = coder.properties[0] / 45;
  if (lc != 3) used += static_cast<size_t>(snprintf(out + used, room - used, ":lc%u", lc));
  if (lp != 0) used += static_cast<size_t>(snprintf(out + used, room - used, ":lp%u", lp));
  if (pb != 2) used += static_cast<size_t>(snprintf(out + used, room - used, ":pb%u", pb));
  return used;
}

}  // namespace

void time_text(uint64_t file_time, char out[kTimeTextSize]) {
  const EFI_TIME time = efi_time_from_file_time(file_time);
  // Nanoseconds are cut to units of 100, which fill exactly seven digits.
  snprintf(out, kTimeTextSize, "%04u-%02u-%02u %02u:%02u:%02u.%07u", time.Year, time.Month,
           time.Day, time.Hour, time.Minute, time.Second, time.Nanosecond / 100);
}

void attribute_text(uint32_t attributes, char out[kAttributeTextSize]) {
  static const struct {
    uint32_t bit;
    char letter;
  } kLetters[] = {{kAttributeReadOnly, 'R'},  {kAttributeHidden, 'H'}, {kAttributeSystem, 'S'},
                  {kAttributeDirectory, 'D'}, {kAttributeFile, 'A'}};
  size_t used = 0;
  for (const auto& letter : kLetters) {
    if ((attributes & letter.bit) != 0) out[used++] = letter.letter;
  }
  // Ended here already, so that the return below for an entry without a mode leaves a whole
  // string.
  out[used] = '\0';
  const uint32_t mode = attributes >> kUnixModeShift;
  if ((attributes & kAttributeUnixExtension) == 0 || mode == 0) return;
  // At most five letters, a space, ten mode characters and the NUL: 17 of the 20 bytes.
  if (used != 0) out[used++] = ' ';
  unix_mode_text(mode, out + used);
}

void method_text(const Folder& folder, char out[kMethodTextSize]) {
  size_t used = 0;
  // Leaves an empty string for a folder without coders. The loop starts a coder only while more
  // than 40 bytes are free, so the text of a long chain stops early.
  out[0] = '\0';
  // The last coder first, as 7zz shows them.
  for (uint8_t i = folder.coder_count; i-- > 0 && used + 40 < kMethodTextSize;) {
    const FolderCoder& coder = folder.coders[i];
    const char* name = method_listing_name(MethodId{coder.id, coder.id_size});
    used += static_cast<size_t>(snprintf(out + used, kMethodTextSize - used, "%s%s",
                                         used == 0 ? "" : " ", name != nullptr ? name : "?"));
    used += coder_settings(coder, out + used, kMethodTextSize - used);
  }
}
