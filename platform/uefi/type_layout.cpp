// The program is compiled against platform.h's own copies of the firmware
// records and constants; these checks hold them to the firmware's.
#include "platform/uefi/firmware.h"

// A mismatch stops the build here, before a wrongly sized value can reach the firmware.
static_assert(sizeof(UINTN) == 8 && sizeof(UINT64) == 8 && sizeof(CHAR16) == 2);
static_assert(sizeof(BOOLEAN) == 1 && sizeof(SHELL_FILE_HANDLE) == sizeof(void*));

static_assert(sizeof(EFI_TIME) == 16);
static_assert(offsetof(EFI_TIME, Nanosecond) == 8 && offsetof(EFI_TIME, TimeZone) == 12);
static_assert(offsetof(EFI_FILE_INFO, Size) == 0);
static_assert(offsetof(EFI_FILE_INFO, FileSize) == 8);
static_assert(offsetof(EFI_FILE_INFO, PhysicalSize) == 16);
// Each EFI_TIME takes 16 bytes, so the three times lie at 24, 40 and 56, and Attribute follows at
// 72.
static_assert(offsetof(EFI_FILE_INFO, CreateTime) == 24);
static_assert(offsetof(EFI_FILE_INFO, LastAccessTime) == 40);
static_assert(offsetof(EFI_FILE_INFO, ModificationTime) == 56);
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72);
static_assert(offsetof(EFI_FILE_INFO, FileName) == 80);
// FileName is the record's variable-length tail, so the size counts from its offset, not from
// sizeof: 80 + 261 * 2 = 602 bytes.
static_assert(kFindFileRecordSize == offsetof(EFI_FILE_INFO, FileName) + 261 * sizeof(CHAR16));

static_assert(EFI_SUCCESS == 0);
// Error codes set the top bit of the 64-bit status, so error 5 is 0x8000000000000005.
static_assert(EFI_BUFFER_TOO_SMALL == 0x8000000000000005ULL);
static_assert(EFI_NOT_FOUND == 0x800000000000000EULL);
static_assert(EFI_ABORTED == 0x8000000000000015ULL);
static_assert(EFI_FILE_MODE_READ == 0x1 && EFI_FILE_MODE_WRITE == 0x2);
static_assert(EFI_FILE_MODE_CREATE == 0x8000000000000000ULL);
static_assert(EFI_FILE_DIRECTORY == 0x10);
