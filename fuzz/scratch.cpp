/*
 * Keeps one scratch directory per process, its path cached in g_directory. The first call to
 * directory() makes it and registers its removal at exit; write_file and remove_tree build their
 * paths through that call, so either of them may be what creates it. Failures to create or write
 * abort the run.
 */
#include "scratch.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace fuzz_scratch {
namespace {

std::string g_directory;

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path) == 0 ? 0 : -1;
}

void remove_path(const std::string& path) {
  // FTW_DEPTH visits contents before their directory, so remove() finds it empty; FTW_PHYS removes
  // a symbolic link itself, not its target.
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void remove_at_exit() {
  if (!g_directory.empty()) remove_path(g_directory);
}

const char* scratch_parent() {
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] != '\0') return tmpdir;
  // tmpfs keeps the per-input file traffic off the disk.
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

const char* directory() {
  if (!g_directory.empty()) return g_directory.c_str();
  // A fixed run names its directory, as the paths reach the fuzzer's
  // dictionary through the compares.
  const char* fixed = getenv("TARNEL_FUZZ_SCRATCH");
  std::string pattern = fixed != nullptr ? std::string(fixed)
                                         : std::string(scratch_parent()) + "/tarnel-fuzz-XXXXXX";
  // mkdir fails on a directory that already exists, which aborts the run; mkdtemp fills in the X's
  // inside pattern.
  if (fixed != nullptr ? mkdir(fixed, 0700) != 0 : mkdtemp(pattern.data()) == nullptr) {
    perror("fuzz scratch directory");
    abort();
  }
  g_directory = pattern;
  atexit(remove_at_exit);
  return g_directory.c_str();
}

const char* write_file(const char* name, const uint8_t* data, size_t size) {
  // One buffer serves all names, so the next call replaces the returned path.
  static std::string path;
  path = std::string(directory()) + "/" + name;
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
    perror("fuzz scratch file");
    abort();
  }
  return path.c_str();
}

void remove_tree(const char* name) { remove_path(std::string(directory()) + "/" + name); }

void silence_stdout() {
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
}

}  // namespace fuzz_scratch
