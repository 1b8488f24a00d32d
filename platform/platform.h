// The one interface between the program and the machine it runs on: the UEFI
// Shell file services, the firmware pool, the console line of a failure, and
// the C library. Both builds implement exactly this; the program sees nothing else.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "libc.h"            // found in platform/uefi or platform/host, per build
#include "platform_facts.h"  // the same

// The firmware layer's own sources take these records and constants from the
// firmware headers instead; their layout is the published UEFI one in both.
#ifndef TARNEL_FIRMWARE_TYPES
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int16_t INT16;
typedef uint64_t UINTN;
typedef UINT8 BOOLEAN;
typedef UINT16 CHAR16;
typedef UINTN EFI_STATUS;
typedef void* SHELL_FILE_HANDLE;

typedef struct {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Pad2;
} EFI_TIME;

typedef struct {
  UINT64 Size;
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];
} EFI_FILE_INFO;

// Only ever handled through a pointer.
typedef struct EFI_SHELL_FILE_INFO EFI_SHELL_FILE_INFO;

#define EFI_SUCCESS 0ULL
#define EFI_INVALID_PARAMETER (0x8000000000000000ULL | 2)
#define EFI_UNSUPPORTED (0x8000000000000000ULL | 3)
#define EFI_BUFFER_TOO_SMALL (0x8000000000000000ULL | 5)
#define EFI_WRITE_PROTECTED (0x8000000000000000ULL | 8)
#define EFI_OUT_OF_RESOURCES (0x8000000000000000ULL | 9)
#define EFI_VOLUME_FULL (0x8000000000000000ULL | 11)
#define EFI_ACCESS_DENIED (0x8000000000000000ULL | 15)
#define EFI_NOT_FOUND (0x8000000000000000ULL | 14)
#define EFI_ABORTED (0x8000000000000000ULL | 21)
#define EFI_FILE_MODE_READ 0x0000000000000001ULL
#define EFI_FILE_MODE_WRITE 0x0000000000000002ULL
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL
#define EFI_FILE_DIRECTORY 0x0000000000000010ULL
#endif

// What x restores of a file or a directory; each part only when its flag is set.
typedef struct {
  BOOLEAN set_time;
  BOOLEAN set_attributes;
  BOOLEAN set_mode;
  EFI_TIME modified;   // UTC
  UINT64 attributes;   // EFI_FILE_INFO's read-only, hidden, system and archive bits
  UINT32 mode;         // Unix permission bits, where the platform has them
} TarnelFileStamp;

// A status is a failure only when it is an error status; warnings succeed.
inline bool status_failed(EFI_STATUS status) { return (status >> 63) != 0; }

extern "C" {

// Firmware pool (boot-services data).
void* AllocatePool(UINTN size);
void FreePool(void* buffer);

// The codec's large working blocks (dictionaries, the match finder): the
// host backs them with huge pages where it can, the firmware takes them from
// the heap. Released with free like any heap block.
void* AllocateLargeBlock(size_t size);

// Console output of one UTF-16 line, format "%s" only.
UINTN Print(const CHAR16* format, ...);
// The failure line: on the host to standard error, in the firmware to the
// console as every other line.
UINTN TarnelPrintFailure(const CHAR16* line);

// Shell file services, with the meanings of the EDK2 Shell library.
EFI_STATUS ShellOpenFileByName(const CHAR16* file_name, SHELL_FILE_HANDLE* file_handle,
                               UINT64 open_mode, UINT64 attributes);
// Tests the literal name: no wildcard expansion.
EFI_STATUS ShellOpenFileMetaArg(CHAR16* arg, UINT64 open_mode, EFI_SHELL_FILE_INFO** list_head);
EFI_STATUS ShellCloseFileMetaArg(EFI_SHELL_FILE_INFO** list_head);
EFI_FILE_INFO* ShellGetFileInfo(SHELL_FILE_HANDLE file_handle);
EFI_STATUS ShellReadFile(SHELL_FILE_HANDLE file_handle, UINTN* read_size, void* buffer);
EFI_STATUS ShellWriteFile(SHELL_FILE_HANDLE file_handle, UINTN* buffer_size, void* buffer);
// The byte offset from the start of the file at which the next read or write
// begins.
EFI_STATUS ShellSetFilePosition(SHELL_FILE_HANDLE file_handle, UINT64 position);
EFI_STATUS ShellCloseFile(SHELL_FILE_HANDLE* file_handle);
// Writes what the file holds back to the volume; a full volume may say so
// only here.
EFI_STATUS ShellFlushFile(SHELL_FILE_HANDLE file_handle);
// Starts writing a file whose bytes are all written back to the volume
// while the program goes on; its ShellFlushFile then waits for that (and
// says how it went). The host flushes on threads of its own; the firmware
// does nothing here.
void TarnelBeginFlush(SHELL_FILE_HANDLE file_handle);
// ShellFlushFile of each of count files, in turn, stopping at the first
// failure (its index in *failed); a null handle is passed over. The host
// begins every one before it waits for any, so that they share the
// journal's commits.
EFI_STATUS TarnelFlushFiles(SHELL_FILE_HANDLE* handles, UINTN count, UINTN* failed);
// How many more files the program may hold open at once, beside the few it
// always has (the archive, a directory listing): on Linux what the process's
// open-file limit leaves; the firmware sets none but memory.
UINTN TarnelOpenFileRoom(void);
EFI_STATUS ShellDeleteFile(SHELL_FILE_HANDLE* file_handle);
EFI_STATUS ShellIsDirectory(const CHAR16* dir_name);
EFI_STATUS ShellCreateDirectory(const CHAR16* directory_name, SHELL_FILE_HANDLE* file_handle);
EFI_STATUS ShellFindFirstFile(SHELL_FILE_HANDLE dir_handle, EFI_FILE_INFO** buffer);
EFI_STATUS ShellFindNextFile(SHELL_FILE_HANDLE dir_handle, EFI_FILE_INFO* buffer, BOOLEAN* no_file);
// A FileName that differs from the file's own renames it within its
// directory (the record's other fields as ShellGetFileInfo gave them). A name
// that is taken is refused with EFI_ACCESS_DENIED, as the FAT driver does.
EFI_STATUS ShellSetFileInfo(SHELL_FILE_HANDLE file_handle, EFI_FILE_INFO* file_info);
// True once the user asked the running command to stop: Ctrl-C in the Shell
// (its execution-break event), SIGINT on the host. Stays true once seen.
BOOLEAN ShellGetExecutionBreakFlag(void);

// Not in the EDK2 libraries under these names.
//
// Whether two paths name the same file. In the firmware both are made
// absolute (the Shell's current directory and mapping, '/' as '\', "." and
// ".." resolved) and compared as FAT compares names (letter case, trailing
// dots and blanks); on the host by device and inode, no when either
// cannot be found. An error status when it cannot be told (no memory).
EFI_STATUS TarnelSameFile(const CHAR16* left, const CHAR16* right, BOOLEAN* same);
// The Unix mode (type and permission bits) of an open file, as stat gives
// it; EFI_UNSUPPORTED in the firmware, whose FAT has none.
EFI_STATUS TarnelGetUnixMode(SHELL_FILE_HANDLE file_handle, UINT32* mode);
// Gives the file or directory at path what the stamp holds. The firmware
// sets EFI_FILE_INFO through SetFileInfo (FAT keeps the years 1980 to 2107:
// a time outside them is moved to the nearest end) and ignores a mode; the
// host sets the time with utimensat and the mode with chmod, and read-only
// without a mode takes every write permission away.
EFI_STATUS TarnelSetFileStamp(const CHAR16* path, const TarnelFileStamp* stamp);
// What tells a directory from every other on the machine, of an open one:
// device and inode on the host; EFI_UNSUPPORTED in the firmware, where no
// link can lead a walk back into itself.
EFI_STATUS TarnelFileIdentity(SHELL_FILE_HANDLE file_handle, UINT64 identity[2]);
// True when path names a symbolic link whose target is not there: on the
// host only; FAT has no links.
BOOLEAN TarnelIsDanglingLink(const CHAR16* path);
// A failed status in the platform's own words: on the host the C library's
// for the errno behind it ("No such file or directory"); null in the
// firmware, where the program's words and the number stand.
const char* TarnelErrorWords(EFI_STATUS status);
// Milliseconds of a clock that only moves forward.
UINT64 TarnelMilliseconds(void);
// True when the volumes are FAT as the firmware takes it, whose rules for
// names the program checks before it writes: in the firmware; on the host
// the file system's own rules apply.
BOOLEAN TarnelVolumesAreFat(void);
// True when a directory lists its entries in the order they were made (so
// that what writes them decides the order a later walk finds): the
// firmware's FAT; the host lists them sorted by name.
BOOLEAN TarnelListingsFollowCreation(void);
// The largest file a volume holds: 4 GiB - 1 bytes in the firmware, whose
// volumes are FAT (the file system UEFI requires), none on the host
// (UINT64_MAX; tarnel-faults takes another from TARNEL_LARGEST_FILE).
UINT64 TarnelLargestFile(void);
// True when a progress line written to stderr reaches the user without
// mixing into standard output: always in the firmware (the Shell's StdErr),
// on the host only when standard error is a terminal.
BOOLEAN TarnelProgressVisible(void);
// Jobs started one at a time and polled, so that the caller does its own
// work (reading, writing) while they run. A job is pure computation: it
// touches only memory of its own, allocates nothing, prints nothing and asks
// the platform nothing but TarnelJobStopRequested. The host runs each on a
// thread of its own; the firmware on its application processors
// (EFI_MP_SERVICES_PROTOCOL), queued while all are busy, or on the boot
// processor at once where it has none.
struct TarnelJobSet;
// A set for job(context, i), i below count; null when out of memory or
// while another set is open (one is open at a time: the caller then runs
// the jobs itself).
TarnelJobSet* TarnelJobsOpen(void (*job)(void* context, UINTN index), void* context,
                             UINTN count);
// Starts job(context, index); index must not be started and not ended.
void TarnelJobStart(TarnelJobSet* set, UINTN index);
// Whether the started job index has ended (and its memory is the caller's
// again).
BOOLEAN TarnelJobEnded(TarnelJobSet* set, UINTN index);
// Waits until a job ends or a few milliseconds pass. With every processor
// busy and a job queued, the firmware's boot processor runs that job here.
void TarnelJobsWait(TarnelJobSet* set);
// Makes TarnelJobStopRequested true for the set's jobs.
void TarnelJobsStop(TarnelJobSet* set);
// Asks the running jobs to stop, waits until they have ended and frees the
// set: no job runs after it returns, queued ones never run, and the stop
// ends with it.
void TarnelJobsClose(TarnelJobSet* set);
// Whether a running job should end early: the user asked to stop (Ctrl-C,
// SIGINT) or the caller did (TarnelJobsStop). The one platform call a job may make, on any
// processor.
BOOLEAN TarnelJobStopRequested(void);
// How many jobs run at once to good effect: the host's online processors;
// in the firmware its enabled application processors, 1 without any.
UINTN TarnelProcessorCount(void);
// Shows prompt and reads a line of at most capacity units from the console
// without showing what is typed: on the host from /dev/tty with echo off, in
// the firmware from ConIn. EFI_NOT_FOUND when there is no terminal or key
// input, EFI_BUFFER_TOO_SMALL for a longer line, EFI_ABORTED when the input
// ended or was dropped (Ctrl-C). Leaves nothing of the line behind but in
// buffer.
EFI_STATUS TarnelReadPassword(const CHAR16* prompt, CHAR16* buffer, UINTN capacity,
                              UINTN* length);
// Fills buffer with bytes of the machine's random source, fit for keys:
// getrandom on the host, EFI_RNG_PROTOCOL in the firmware. EFI_UNSUPPORTED
// when there is none.
EFI_STATUS TarnelRandomBytes(void* buffer, UINTN size);
// Why jobs that could run at once run one after another: null when they need
// not; in the firmware a firmware without MP services, or an application
// processor that would not start (then every later job runs on the boot
// processor).
const char* TarnelJobsFallback(void);

}  // extern "C"

// The record buffer of a directory enumeration: the fixed part of
// EFI_FILE_INFO and room for 260 UTF-16 characters with the terminator.
inline constexpr UINTN kFindFileRecordSize =
    offsetof(EFI_FILE_INFO, FileName) + 261 * sizeof(CHAR16);

// Every unit checks the copy of the records and constants it sees (ours in
// the program, the firmware headers' in platform/uefi) against the published
// layout and values.
static_assert(sizeof(UINTN) == 8 && sizeof(UINT64) == 8 && sizeof(CHAR16) == 2);
static_assert(sizeof(BOOLEAN) == 1 && sizeof(SHELL_FILE_HANDLE) == sizeof(void*));
static_assert(sizeof(EFI_TIME) == 16);
static_assert(offsetof(EFI_TIME, Nanosecond) == 8 && offsetof(EFI_TIME, TimeZone) == 12);
static_assert(offsetof(EFI_FILE_INFO, Size) == 0);
static_assert(offsetof(EFI_FILE_INFO, FileSize) == 8);
static_assert(offsetof(EFI_FILE_INFO, PhysicalSize) == 16);
static_assert(offsetof(EFI_FILE_INFO, CreateTime) == 24);
static_assert(offsetof(EFI_FILE_INFO, LastAccessTime) == 40);
static_assert(offsetof(EFI_FILE_INFO, ModificationTime) == 56);
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72);
static_assert(offsetof(EFI_FILE_INFO, FileName) == 80);
static_assert(EFI_SUCCESS == 0);
static_assert(EFI_BUFFER_TOO_SMALL == 0x8000000000000005ULL);
static_assert(EFI_INVALID_PARAMETER == 0x8000000000000002ULL);
static_assert(EFI_UNSUPPORTED == 0x8000000000000003ULL);
static_assert(EFI_WRITE_PROTECTED == 0x8000000000000008ULL);
static_assert(EFI_OUT_OF_RESOURCES == 0x8000000000000009ULL);
static_assert(EFI_VOLUME_FULL == 0x800000000000000BULL);
static_assert(EFI_ACCESS_DENIED == 0x800000000000000FULL);
static_assert(EFI_NOT_FOUND == 0x800000000000000EULL);
static_assert(EFI_ABORTED == 0x8000000000000015ULL);
static_assert(EFI_FILE_MODE_READ == 0x1 && EFI_FILE_MODE_WRITE == 0x2);
static_assert(EFI_FILE_MODE_CREATE == 0x8000000000000000ULL);
static_assert(EFI_FILE_DIRECTORY == 0x10);
