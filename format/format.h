// The 7z format as this program writes and reads it: the signature header
// layout, the property IDs and the coder records.
#pragma once

#include <stdint.h>

// Signature header: 32 bytes at the start of every archive.
inline constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr uint64_t kSignatureHeaderSize = 32;
inline constexpr uint64_t kMajorVersionOffset = 6;
inline constexpr uint64_t kMinorVersionOffset = 7;
inline constexpr uint64_t kStartHeaderCrcOffset = 8;
inline constexpr uint64_t kNextHeaderOffsetOffset = 12;  // counted from byte 32
inline constexpr uint64_t kNextHeaderSizeOffset = 20;
inline constexpr uint64_t kNextHeaderCrcOffset = 28;
inline constexpr uint8_t kMajorVersion = 0;
inline constexpr uint8_t kMinorVersion = 4;

// Property IDs: always one byte here, never a NUMBER.
enum PropertyId : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnPackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnPackSize = 0x0C,
  kNumUnPackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kCTime = 0x12,
  kATime = 0x13,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kComment = 0x16,
  kEncodedHeader = 0x17,
  kStartPos = 0x18,
  kDummy = 0x19,
};

// The byte before a CRC list or an attribute list: every item is defined.
inline constexpr uint8_t kAllDefined = 0x01;
// A stored CRC-32: 4 bytes, least significant first.
inline constexpr uint64_t kCrcSize = 4;

// The coder records the writer puts in its one folder (and the reader's
// property sizes): flag byte, method ID, properties.
inline constexpr uint8_t kLzma1CoderFlag = 0x23;
inline constexpr uint8_t kLzma1MethodId[3] = {0x03, 0x01, 0x01};
inline constexpr uint64_t kLzma1PropertySize = 5;
inline constexpr uint8_t kLzma2CoderFlag = 0x21;
inline constexpr uint8_t kLzma2MethodId = 0x21;
inline constexpr uint64_t kLzma2PropertySize = 1;
inline constexpr uint8_t kLzma2MaxDictionaryByte = 40;
inline constexpr uint8_t kAesCoderFlag = 0x24;
inline constexpr uint8_t kAesMethodId[4] = {0x06, 0xF1, 0x07, 0x01};

// Windows attributes written and read.
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeFile = 0x20;
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeSystem = 0x04;
// What x restores in the firmware: all of FAT's bits but the directory's.
inline constexpr uint32_t kAttributesRestored =
    kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeFile;
// The high 16 bits hold a Unix mode when this bit is set.
inline constexpr uint32_t kAttributeUnixExtension = 0x8000;
inline constexpr uint32_t kUnixModeShift = 16;
