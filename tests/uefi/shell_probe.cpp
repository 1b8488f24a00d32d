// ShellProbe.efi: the firmware platform layer checked in the real UEFI Shell,
// over the same interface the program sees. test_shell_services.py runs it
// on a volume holding probe\a.txt ("alpha"), probe\b.txt ("bravo") and
// probe\sub\, and passes "é€😀" as its one argument. Each check prints
// "ok - name" or "not ok - name: detail"; the last line is "probe done".
#include <stdint.h>

#include "platform/owners.h"
#include "platform/platform.h"

namespace {

// Counted by check alone; main turns it into the closing line and the exit code.
int failures = 0;

// A failed check is recorded and the run goes on, so callers must themselves guard whatever a
// later step needs, such as a handle that was not opened.
void check(bool passed, const char* name, const char* detail = "") {
  if (passed) {
    printf("ok - %s\n", name);
  } else {
    printf("not ok - %s: %s\n", name, detail);
    ++failures;
  }
}

void check_status(EFI_STATUS status, bool want_success, const char* name) {
  char detail[64];
  snprintf(detail, sizeof detail, "status 0x%llx", static_cast<unsigned long long>(status));
  // With want_success false a failing status is the pass, whichever error it is; the detail shows
  // the code when the check does not hold.
  check(status_failed(status) != want_success, name, detail);
}

// A mutable UTF-16 copy of an ASCII name, as the program makes them.
class Name {
 public:
  explicit Name(const char* text) {
    size_t i = 0;
    // Stops at 63 characters, so index 63 is still free for the terminator; a longer name is cut.
    // Each char is widened to one unit, which is right for ASCII alone.
    for (; text[i] != '\0' && i + 1 < sizeof units_ / sizeof units_[0]; ++i) units_[i] = text[i];
    units_[i] = 0;
  }
  // The pointer is good only while the Name lives, so callers keep the Name in a variable across
  // the call.
  CHAR16* get() { return units_; }

 private:
  CHAR16 units_[64];
};

EFI_STATUS open(const char* path, ShellFile* file, UINT64 mode) {
  Name name(path);
  return ShellOpenFileByName(name.get(), file->out(), mode, 0);
}

void check_arguments(int argc, char** argv) {
  // The UTF-8 of the three characters takes 2, 3 and 4 bytes. The last is a surrogate pair in
  // UTF-16, so this also covers joining a pair into one character.
  const char expected[] = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  check(argc == 2 && strcmp(argv[1], expected) == 0, "UTF-16 argument arrives as UTF-8",
        argc == 2 ? argv[1] : "wrong argument count");
  check(argv[argc] == nullptr, "argv ends with a null pointer");
}

void check_console() {
  // Decoded by the test: UTF-8 through printf comes out as UTF-16, a
  // supplementary character as a surrogate pair.
  printf("console: \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n");
  // Longer than one piece of console output.
  HeapPtr<char> line(static_cast<char*>(malloc(401)));
  if (!line) return;
  // The running alphabet makes a lost or repeated piece visible as a break in the sequence. The
  // last letter is 'j' (399 % 26 = 9), so whole output ends in "j|".
  for (int i = 0; i < 400; ++i) line[i] = static_cast<char>('a' + i % 26);
  line[400] = '\0';
  printf("long: %s|\n", line.get());
}

void check_heap() {
  bool aligned = true;
  const size_t sizes[] = {1, 7, 16, 100, 4097};
  for (size_t size : sizes) {
    HeapPtr<char> block(static_cast<char*>(malloc(size)));
    // The block is tested before its address because a null pointer would pass the % 16 test.
    aligned = aligned && block && reinterpret_cast<uintptr_t>(block.get()) % 16 == 0;
  }
  check(aligned, "malloc gives 16-byte aligned blocks");

  auto* grown = static_cast<unsigned char*>(malloc(100));
  for (int i = 0; i < 100; ++i) grown[i] = static_cast<unsigned char>(i);
  grown = static_cast<unsigned char*>(realloc(grown, 100000));
  bool kept = grown != nullptr;
  for (int i = 0; kept && i < 100; ++i) kept = grown[i] == i;
  grown = kept ? static_cast<unsigned char*>(realloc(grown, 10)) : grown;
  // After shrinking to 10 bytes only the first 10 may be read.
  for (int i = 0; kept && i < 10; ++i) kept = grown != nullptr && grown[i] == i;
  free(grown);
  check(kept, "realloc keeps the contents when growing and shrinking");

  // Grown piece by piece, as the input data is: spare room and moves alike
  // must keep every earlier piece.
  unsigned char* pieces = nullptr;
  bool intact = true;
  for (size_t n = 1; intact && n <= 300; ++n) {
    // The result goes to next first: when realloc fails the old block stays valid, and pieces must
    // still point to it for the free below.
    auto* next = static_cast<unsigned char*>(realloc(pieces, n * 1000));
    intact = next != nullptr;
    if (!intact) break;
    pieces = next;
    memset(pieces + (n - 1) * 1000, static_cast<int>(n & 0xFF), 1000);
    // Piece k was filled with (k + 1) % 256, and its last byte stands for the whole piece: for k =
    // 2, index 2999 must hold 3. All earlier pieces are looked at again after each growth, so the
    // pass that damages one is the pass that stops.
    for (size_t k = 0; intact && k < n; ++k) intact = pieces[k * 1000 + 999] == (k + 1) % 256;
  }
  free(pieces);
  check(intact, "realloc keeps every piece of a block grown piece by piece");

  HeapPtr<unsigned char> zeroed(static_cast<unsigned char*>(calloc(1000, 3)));
  bool zero = zeroed.get() != nullptr;
  for (int i = 0; zero && i < 3000; ++i) zero = zeroed[i] == 0;
  check(zero, "calloc clears the block");
  // With a 64-bit size_t the product wraps to 2^63 - 3, so the overflow has to be noticed before
  // multiplying, not from the product.
  check(calloc(SIZE_MAX / 2, 3) == nullptr, "calloc refuses a count*size overflow");
  // Adding 9 or more bytes to this size, for a header or rounding, would wrap to a tiny request
  // that the pool could grant.
  check(malloc(SIZE_MAX - 8) == nullptr, "malloc refuses a size beyond the pool");
}

void check_reading() {
  ShellFile file;
  check_status(open("fs0:/probe/a.txt", &file, EFI_FILE_MODE_READ), true,
               "open with '/' separators");
  // The handle is tested here and below so that a failed open makes the later checks report "not
  // ok" instead of passing a null handle on.
  PoolPtr<EFI_FILE_INFO> info(file.get() ? ShellGetFileInfo(file.get()) : nullptr);
  check(info && info->FileSize == 5 && (info->Attribute & EFI_FILE_DIRECTORY) == 0,
        "ShellGetFileInfo gives size and attributes");
  char bytes[8] = {};
  // size goes in as the bytes wanted and comes back as the bytes read, which is why it is set
  // again before the second read.
  UINTN size = 5;
  const EFI_STATUS status = file.get() ? ShellReadFile(file.get(), &size, bytes) : EFI_NOT_FOUND;
  check(!status_failed(status) && size == 5 && memcmp(bytes, "alpha", 5) == 0, "ShellReadFile");
  // Back to a byte inside the file: the next read starts there.
  check_status(file.get() ? ShellSetFilePosition(file.get(), 2) : EFI_NOT_FOUND, true,
               "ShellSetFilePosition");
  // From position 2 of "alpha" exactly three bytes remain, "pha".
  size = 3;
  memset(bytes, 0, sizeof(bytes));
  const EFI_STATUS again = file.get() ? ShellReadFile(file.get(), &size, bytes) : EFI_NOT_FOUND;
  check(!status_failed(again) && size == 3 && memcmp(bytes, "pha", 3) == 0,
        "ShellReadFile after ShellSetFilePosition");
  check_status(file.close(), true, "ShellCloseFile");
}

void check_meta_arg() {
  EFI_SHELL_FILE_INFO* list = nullptr;
  Name literal("fs0:\\probe\\a.txt");
  check_status(ShellOpenFileMetaArg(literal.get(), EFI_FILE_MODE_READ, &list), true,
               "ShellOpenFileMetaArg finds an existing name");
  check(list != nullptr, "ShellOpenFileMetaArg hands back a list");
  if (list != nullptr) check_status(ShellCloseFileMetaArg(&list), true, "ShellCloseFileMetaArg");
  check(list == nullptr, "ShellCloseFileMetaArg clears the list pointer");
  Name wildcard("fs0:\\probe\\*.txt");
  EFI_SHELL_FILE_INFO* none = nullptr;
  // The '*' is taken as an ordinary character of the name, and no file has that name, so the call
  // must fail and leave the list null.
  check_status(ShellOpenFileMetaArg(wildcard.get(), EFI_FILE_MODE_READ, &none), false,
               "ShellOpenFileMetaArg does not expand wildcards");
  check(none == nullptr, "no list for a missing name");
}

void check_directories() {
  const struct {
    const char* name;
    bool directory;
  } cases[] = {{"fs0:", true},
               {"fs0:\\", true},
               {"fs0:\\probe", true},
               {"fs0:/probe/sub", true},
               {"fs0:\\probe\\a.txt", false},
               {"fs0:\\missing", false},
               {"fs7:", false}};
  for (const auto& c : cases) {
    Name name(c.name);
    char label[80];
    snprintf(label, sizeof label, "ShellIsDirectory(%s) %s", c.name, c.directory ? "yes" : "no");
    // The directory flag serves as want_success: a plain file, a missing name and an unknown
    // mapping must all give a failing status.
    check_status(ShellIsDirectory(name.get()), c.directory, label);
  }
  ShellFile made;
  Name fresh("fs0:\\probe/made");
  // The directory is left on the volume on purpose: check_enumeration expects "made" in the
  // listing, and check_writing creates its file there.
  check_status(ShellCreateDirectory(fresh.get(), made.out()), true, "ShellCreateDirectory");
  check(made.get() != nullptr, "ShellCreateDirectory hands back a handle");
  (void)made.close();
  check_status(ShellIsDirectory(fresh.get()), true, "the created directory exists");
  check_status(ShellCreateDirectory(fresh.get(), made.out()), true,
               "ShellCreateDirectory opens an existing directory");
  (void)made.close();
  ShellFile deep;
  // "nowhere" does not exist, so making "deeper" would need two levels at once.
  Name two_levels("fs0:\\nowhere\\deeper");
  check_status(ShellCreateDirectory(two_levels.get(), deep.out()), false,
               "ShellCreateDirectory makes one level only");
}

// Records "." ".." "a.txt" "b.txt" "made" "sub" as a bit each.
unsigned enumerate_probe_directory(BOOLEAN* ret_no_file) {
  // The index is the bit number: "." is 0x01 and "sub" is 0x20, 0x3f together. A mask of 0x2f
  // means "made" (0x10) was not listed. A name outside this table sets no bit.
  const char* names[] = {".", "..", "a.txt", "b.txt", "made", "sub"};
  ShellFile directory;
  *ret_no_file = 0;
  if (status_failed(open("fs0:\\probe", &directory, EFI_FILE_MODE_READ))) return 0;
  EFI_FILE_INFO* record = nullptr;
  if (status_failed(ShellFindFirstFile(directory.get(), &record))) return 0;
  unsigned seen = 0;
  // The flag is tested before record is read again, since the step that sets it has freed the
  // record. The limit of 20 steps ends the loop if the flag is never set.
  for (int steps = 0; steps < 20 && !*ret_no_file; ++steps) {
    for (unsigned i = 0; i < 6; ++i) {
      Name name(names[i]);
      size_t k = 0;
      while (name.get()[k] != 0 && name.get()[k] == record->FileName[k]) ++k;
      // Both names must end at the same place, so a name that merely begins like another does not
      // match.
      if (name.get()[k] == 0 && record->FileName[k] == 0) seen |= 1u << i;
    }
    if (status_failed(ShellFindNextFile(directory.get(), record, ret_no_file))) break;
  }
  // Freed by ShellFindNextFile only when it ran out of children.
  if (!*ret_no_file) FreePool(record);
  return seen;
}

void check_enumeration() {
  BOOLEAN no_file = 0;
  const unsigned seen = enumerate_probe_directory(&no_file);
  char detail[32];
  snprintf(detail, sizeof detail, "seen mask 0x%x", seen);
  check(seen == 0x3f, "ShellFindFirstFile/ShellFindNextFile list every child", detail);
  check(no_file != 0, "the last step sets the no-more-files flag");

  ShellFile file;
  EFI_FILE_INFO* record = nullptr;
  if (!status_failed(open("fs0:\\probe\\a.txt", &file, EFI_FILE_MODE_READ))) {
    check_status(ShellFindFirstFile(file.get(), &record), false,
                 "ShellFindFirstFile refuses a file handle");
  }
}

EFI_STATUS write_file(const char* path, const char* text) {
  ShellFile file;
  constexpr UINT64 kMode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  EFI_STATUS status = open(path, &file, kMode);
  if (status_failed(status)) return status;
  UINTN size = strlen(text);
  // size comes back as the bytes written, which the last return compares with the text's length.
  status = ShellWriteFile(file.get(), &size, const_cast<char*>(text));
  if (status_failed(status)) return status;
  // A short write counts as a failure even though its status was a success, and an error that
  // appears only on closing is passed on too.
  return size == strlen(text) ? file.close() : EFI_ABORTED;
}

void check_writing() {
  check_status(write_file("fs0:\\probe\\made\\w.txt", "abcdef"), true, "create and write a file");
  // Opening with create must not empty an existing file.
  ShellFile again;
  check_status(open("fs0:\\probe\\made\\w.txt", &again,
                    EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE),
               true, "open an existing file with create");
  PoolPtr<EFI_FILE_INFO> info(again.get() ? ShellGetFileInfo(again.get()) : nullptr);
  check(info && info->FileSize == 6, "create keeps an existing file's contents");
  if (again.get() != nullptr) {
    check_status(ShellDeleteFile(again.out()), true, "ShellDeleteFile");
    // Deleting through the handle also closes it, so the owner has to let go of it or it would be
    // closed a second time.
    again.forget();
  }
  ShellFile gone;
  check_status(open("fs0:\\probe\\made\\w.txt", &gone, EFI_FILE_MODE_READ), false,
               "a deleted file is gone");
}

}  // namespace

int main(int argc, char** argv) {
  check_arguments(argc, argv);
  check_console();
  check_heap();
  check_reading();
  check_meta_arg();
  // Must run before the enumeration and writing checks, which rely on the "made" directory it
  // creates.
  check_directories();
  check_enumeration();
  check_writing();
  // Printed after all the checks, so output without this line means the run was cut short.
  printf("probe done, %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

// The probe runs only in the Shell; without one, the layer's prompt would
// run its checks as its one command line.
void tarnel_prompt_banner() {}
int tarnel_prompt_command(int argc, char** argv) { return main(argc, argv); }
