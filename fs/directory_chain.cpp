#include "fs/directory_chain.h"

#include "fs/separators.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

constexpr size_t kChainBufferSize = 1024;

int ensure_directory(const char* prefix) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(prefix));
  if (!name) return 1;
  if (!status_failed(ShellIsDirectory(name.get()))) return 0;
  {
    // A file in the way would make the create fail with a status that
    // does not say so.
    ShellFile existing;
    if (!status_failed(ShellOpenFileByName(name.get(), existing.out(), EFI_FILE_MODE_READ, 0)))
      return fail_format("cannot create directory %s: a file of that name exists", prefix);
  }
  ShellFile created;
  const EFI_STATUS status = ShellCreateDirectory(name.get(), created.out());
  if (status_failed(status))
    return fail_format("cannot create directory %s: %s", prefix, status_text(status));
  return 0;
}

// A volume name (fs0:) is never created, but it must be there.
int check_volume(const char* volume) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(volume));
  if (!name) return 1;
  if (status_failed(ShellIsDirectory(name.get()))) return fail_format("no such volume: %s", volume);
  return 0;
}

}  // namespace

int create_directory_chain(const char* path) {
  size_t length = strlen(path);
  if (length == 0 || length >= kChainBufferSize) return fail("output path is too long");
  // A heap copy (small firmware stack) that the loop below cuts at each
  // separator in turn; the length limit is the firmware's path bound.
  HeapPtr<char> chain(static_cast<char*>(malloc(length + 1)));
  if (!chain) return fail("out of memory for parent path");
  memcpy(chain.get(), path, length + 1);
  while (length > 1 && is_path_separator(chain[length - 1])) --length;
  // A prefix ends before each separator and at the end, but the empty one in
  // front of a leading separator is never tried, and a volume name such as fs0:
  // is only checked.
  for (size_t j = 1; j <= length; ++j) {
    if (j < length && !is_path_separator(chain[j])) continue;
    const bool volume = chain[j - 1] == ':';
    const char saved = chain[j];
    chain[j] = '\0';
    const int result = volume ? check_volume(chain.get()) : ensure_directory(chain.get());
    chain[j] = saved;
    if (result != 0) return 1;
  }
  return 0;
}

int create_parent_directories(const char* path) {
  const size_t length = strlen(path);
  HeapPtr<char> parent(static_cast<char*>(malloc(length + 1)));
  if (!parent) return fail("out of memory for parent path");
  memcpy(parent.get(), path, length + 1);
  const char* backslash = strrchr(parent.get(), '\\');
  const char* slash = strrchr(parent.get(), '/');
  const char* cut =
      backslash == nullptr || (slash != nullptr && slash > backslash) ? slash : backslash;
  if (cut == nullptr) return 0;
  // The root directory itself needs nothing created.
  if (cut == parent.get()) return 0;
  parent[static_cast<size_t>(cut - parent.get())] = '\0';
  return create_directory_chain(parent.get());
}
