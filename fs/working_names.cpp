/*
 * Builds and recognises the short names of a slot's files, and writes and reads the small text
 * records that say what those files belong to. A record is a magic line, then a final name or a
 * decimal span ended by a newline; one that holds a name can later gain a closing mark through the
 * handle its writer left open. The readers check the layout byte for byte, so a change to what the
 * writers put down must be made in them too.
 */
#include "fs/working_names.h"

#include "fs/file_steps.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

constexpr char kPrefix[] = "~TRNL";
// In the order of WorkingKind: working_path indexes by the kind and parse_working_name casts the
// index back, so the two lists must change together.
constexpr const char* kExtensions[] = {"REC", "TMP", "OLD"};
constexpr char kRecordMagic[] = "Tarnel replaces\n";
constexpr char kCompleteMark[] = "complete\n";
constexpr char kBatchMagic[] = "Tarnel creates\n";
// A name of 255 UTF-16 units is at most 765 bytes of UTF-8.
constexpr size_t kLongestRecord = sizeof(kRecordMagic) + 1024;
// UEFI takes the create mode only together with read and write.
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// Exactly as made: the host's names are case-sensitive, and FAT gives a
// short upper-case name back as it was stored.
bool same_letters(const char* text, const char* expected, size_t length) {
  return strncmp(text, expected, length) == 0;
}

int fail_record(const char* shown_path, EFI_STATUS status) {
  return fail_status(status, "cannot write %s", shown_path);
}

}  // namespace

char* working_path(const char* path, unsigned slot, WorkingKind kind) {
  char name[16];
  // Slot 7 as a temporary gives "~TRNL7.TMP"; slot 999 takes 12 characters and a terminator,
  // within the 16.
  snprintf(name, sizeof(name), "%s%u.%s", kPrefix, slot, kExtensions[static_cast<int>(kind)]);
  return beside(path, name);
}

bool parse_working_name(const char* name, unsigned* slot, WorkingKind* kind) {
  const size_t prefix = sizeof(kPrefix) - 1;
  if (!same_letters(name, kPrefix, prefix)) return false;
  const char* p = name + prefix;
  unsigned value = 0;
  size_t digits = 0;
  // Stops after three digits, so a fourth stands where the dot must be and the name is refused.
  for (; *p >= '0' && *p <= '9' && digits < 3; ++p, ++digits) value = value * 10 + (*p - '0');
  // No leading zeros, so that each slot has one spelling: "~TRNL7.TMP" is slot 7, "~TRNL07.TMP" is
  // refused.
  if (digits == 0 || (digits > 1 && name[prefix] == '0') || value >= kWorkingSlots) return false;
  if (*p != '.' || strlen(p + 1) != 3) return false;
  for (int k = 0; k < 3; ++k) {
    if (same_letters(p + 1, kExtensions[k], 3)) {
      *slot = value;
      *kind = static_cast<WorkingKind>(k);
      return true;
    }
  }
  return false;
}

namespace {

// Creates the record holding text, flushed when asked, and leaves it open
// in *handle.
int write_record_text(const char* record_path, const char* text, size_t length, bool flushed,
                      const char* shown_path, SHELL_FILE_HANDLE* handle) {
  *handle = nullptr;
  PoolPtr<CHAR16> name(utf8_path_to_utf16(record_path));
  if (!name) return 1;
  ShellFile record;
  EFI_STATUS status = ShellOpenFileByName(name.get(), record.out(), kCreate, 0);
  if (status_failed(status)) return fail_record(shown_path, status);
  UINTN size = length;
  status = ShellWriteFile(record.get(), &size, const_cast<char*>(text));
  // A short write can come with a success status; counted as a full volume, it reaches the cleanup
  // below.
  if (!status_failed(status) && size != length) status = EFI_VOLUME_FULL;
  if (!status_failed(status) && flushed) status = ShellFlushFile(record.get());
  if (status_failed(status)) {
    // The Shell closes the handle whether or not the delete succeeds.
    (void)ShellDeleteFile(record.out());
    record.forget();
    return fail_record(shown_path, status);
  }
  *handle = record.get();
  // The caller owns the open handle from here; otherwise the local owner would close it on return.
  record.forget();
  return 0;
}

// The text of a record of at most kLongestRecord bytes, its length in *size;
// null when it cannot be read.
char* read_record_text(const char* record_path, UINTN* size) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(record_path));
  if (!name) return nullptr;
  ShellFile record;
  if (status_failed(ShellOpenFileByName(name.get(), record.out(), EFI_FILE_MODE_READ, 0)))
    return nullptr;
  HeapPtr<char> text(static_cast<char*>(malloc(kLongestRecord + 1)));
  if (!text) return nullptr;
  *size = kLongestRecord;
  // The size goes in as the capacity and comes back as the bytes read, so a longer file is cut to
  // kLongestRecord without an error.
  if (status_failed(ShellReadFile(record.get(), size, text.get()))) return nullptr;
  return text.release();
}

}  // namespace

int write_working_record(const char* record_path, const char* final_name,
                         const char* shown_path, SHELL_FILE_HANDLE* handle) {
  *handle = nullptr;
  const size_t magic = sizeof(kRecordMagic) - 1;
  const size_t name_length = strlen(final_name);
  HeapPtr<char> text(static_cast<char*>(malloc(magic + name_length + 1)));
  if (!text) return fail("out of memory for a temporary path");
  memcpy(text.get(), kRecordMagic, magic);
  memcpy(text.get() + magic, final_name, name_length);
  // The newline ends the name and lets the reader tell a record that was cut short.
  text[magic + name_length] = '\n';
  return write_record_text(record_path, text.get(), magic + name_length + 1, true, shown_path,
                           handle);
}

int write_batch_record(const char* record_path, unsigned span, const char* shown_path,
                       SHELL_FILE_HANDLE* handle) {
  // A span of at most 1000 and its newline need five of the eight spare bytes.
  char text[sizeof(kBatchMagic) + 8];
  const int length = snprintf(text, sizeof(text), "%s%u\n", kBatchMagic, span);
  return write_record_text(record_path, text, static_cast<size_t>(length), false, shown_path,
                           handle);
}

bool read_batch_record(const char* record_path, unsigned* span) {
  UINTN size = 0;
  HeapPtr<char> text(read_record_text(record_path, &size));
  const size_t magic = sizeof(kBatchMagic) - 1;
  // At least one digit and the newline must follow the magic; the size is tested first so that
  // memcmp stays within the bytes read.
  if (!text || size <= magic + 1 || memcmp(text.get(), kBatchMagic, magic) != 0) return false;
  if (text[size - 1] != '\n') return false;
  unsigned value = 0;
  for (size_t i = magic; i + 1 < size; ++i) {
    // Tested before each multiplication, so value never passes 10009 and cannot wrap, however many
    // digits the file holds.
    if (text[i] < '0' || text[i] > '9' || value > kWorkingSlots) return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (value == 0 || value > kWorkingSlots) return false;
  *span = value;
  return true;
}

int mark_working_record_complete(SHELL_FILE_HANDLE record, const char* shown_path) {
  UINTN size = sizeof(kCompleteMark) - 1;
  // The mark lands right after the name's newline, because the handle still stands where
  // write_working_record stopped.
  EFI_STATUS status = ShellWriteFile(record, &size, const_cast<char*>(kCompleteMark));
  if (!status_failed(status) && size != sizeof(kCompleteMark) - 1) status = EFI_VOLUME_FULL;
  if (!status_failed(status)) status = ShellFlushFile(record);
  return status_failed(status) ? fail_record(shown_path, status) : 0;
}

char* read_working_record(const char* record_path, bool* complete) {
  *complete = false;
  UINTN size = 0;
  HeapPtr<char> text(read_record_text(record_path, &size));
  if (!text) return nullptr;
  const size_t magic = sizeof(kRecordMagic) - 1;
  // A full buffer may hide a longer file, so it is refused; a 765-byte name with its mark makes
  // only 791 of the 1041 bytes.
  if (size <= magic + 1 || size == kLongestRecord || memcmp(text.get(), kRecordMagic, magic) != 0)
    return nullptr;
  if (text[size - 1] != '\n') return nullptr;
  const size_t mark = sizeof(kCompleteMark) - 1;
  // For "a.7z" the marked record is 16 + 5 + 9 = 30 bytes; without the mark 21 remain, which gives
  // a length of 4. An unmarked record for a file named "complete" is 25 bytes, too short for this
  // test, so the name is not taken for the mark.
  if (size > magic + mark + 1 && text[size - mark - 1] == '\n' &&
      memcmp(text.get() + size - mark, kCompleteMark, mark) == 0) {
    *complete = true;
    size -= mark;
  }
  const size_t length = size - magic - 1;
  if (length == 0) return nullptr;
  // One last component, so that settling never renames out of the directory.
  for (size_t i = magic; i < magic + length; ++i) {
    if (text[i] == '\n' || text[i] == '\\' || text[i] == '/' || text[i] == ':') return nullptr;
  }
  // The name moves to the front because the caller frees the pointer it gets; a name longer than
  // the magic overlaps its new place, hence memmove.
  memmove(text.get(), text.get() + magic, length);
  text[length] = '\0';
  return text.release();
}
