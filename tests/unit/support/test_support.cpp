/*
 * Gives the unit tests byte strings, repeatable data, trees on disk, captured output and runs of
 * the codecs and an archiver. The repeatable data comes from one small generator started from the
 * caller's seed. Tree listing and output capture work on state of the whole process, a listing
 * pointer and the open descriptors, so they must not overlap between threads. A capture is a pair
 * of calls, the second taking the descriptor that the first returned.
 */
#include "unit/support/test_support.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "codec/lzma2_decoder.h"
#include "codec/lzma_compress.h"
#include "codec/lzma_decoder.h"
#include "ground/last_error.h"
#include "platform/owners.h"
#include "unit/support/read_road.h"

namespace test_support {

Bytes from_hex(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  // Digits are taken in pairs after the blanks are dropped; an odd last digit is ignored, so "01
  // 0" gives one byte.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

std::string to_hex(const uint8_t* data, size_t size) {
  std::string out;
  // Room for a blank, two digits and the terminator.
  char piece[4];
  for (size_t i = 0; i < size; ++i) {
    snprintf(piece, sizeof(piece), i == 0 ? "%02x" : " %02x", data[i]);
    out += piece;
  }
  return out;
}

std::string last_message() {
  const std::string text = last_error_text();
  const std::string prefix = kProgramPrefix;
  if (text.compare(0, prefix.size(), prefix) != 0) return "";
  return text.substr(prefix.size());
}

namespace {

// A xorshift step: a state of 0 would stay 0 for good, so callers add a constant when they mix in
// the seed.
uint32_t next_random(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// nftw passes no user data: the listing in progress.
std::vector<std::string>* listing = nullptr;
// The root must come without a final slash: for "/tmp/a" the length is 6, and skipping 7
// characters of "/tmp/a/b/c" leaves "b/c".
size_t listing_root_length = 0;

int list_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (strlen(path) <= listing_root_length) return 0;  // the root itself
  std::string relative = path + listing_root_length + 1;
  if (type == FTW_D) relative += "/";
  listing->push_back(relative);
  return 0;
}

}  // namespace

std::string throwaway_password() {
  std::random_device source;
  // Eight hex digits and the terminator.
  char letters[9];
  snprintf(letters, sizeof letters, "%08x", static_cast<unsigned>(source()));
  return std::string("pass ") + letters + " w\xC3\xB6rd";
}

Bytes random_bytes(size_t size, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1u;
  Bytes out(size);
  for (auto& byte : out) byte = static_cast<uint8_t>(next_random(&state) >> 24);
  return out;
}

Bytes text_bytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"firmware ", "volume ", "archive ", "shell ",
                                       "log ",      "entry ",  "boot ",    "\n"};
  uint32_t state = seed * 2654435761u + 7u;
  Bytes out;
  // The last word can run past size by at most 8 characters, which the spare 16 hold until the
  // resize cuts them off.
  out.reserve(size + 16);
  while (out.size() < size) {
    const char* word = kWords[next_random(&state) % 8];
    out.insert(out.end(), word, word + strlen(word));
  }
  out.resize(size);
  return out;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tarnel-unit-XXXXXX";
  // Without its directory a test would write its tree elsewhere: stop.
  if (mkdtemp(pattern.data()) == nullptr) abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits contents before their directory, as remove takes only empty directories.
  // FTW_PHYS keeps the walk from following symbolic links out of the tree.
  if (!path_.empty()) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool is_directory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// lstat looks at the link itself, so a dangling symbolic link exists here, while is_directory
// follows links.
bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// A file that cannot be opened reads as empty, just like an empty one.
Bytes read_file(const std::string& path) {
  Bytes out;
  if (FILE* file = fopen(path.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
      out.insert(out.end(), chunk, chunk + got);
    fclose(file);
  }
  return out;
}

void write_file(const std::string& path, const Bytes& content) {
  if (FILE* file = fopen(path.c_str(), "wb")) {
    if (!content.empty()) fwrite(content.data(), 1, content.size(), file);
    fclose(file);
  }
}

std::vector<std::string> list_tree(const std::string& root) {
  std::vector<std::string> out;
  listing = &out;
  listing_root_length = root.size();
  nftw(root.c_str(), list_entry, 16, FTW_PHYS);
  listing = nullptr;
  // nftw promises no order among entries, so sorting makes listings comparable.
  std::sort(out.begin(), out.end());
  return out;
}

int begin_stdout_capture(int descriptor) {
  // Text still buffered from before would otherwise be flushed into the capture.
  fflush(stdout);
  fflush(stderr);
  const int saved = dup(descriptor);
  FILE* sink = tmpfile();
  dup2(fileno(sink), descriptor);
  fclose(sink);  // the descriptor keeps the file open
  return saved;
}

std::string end_stdout_capture(int saved, int descriptor) {
  // The flush must come while the descriptor still points to the sink, or the last output would
  // miss the capture.
  fflush(stdout);
  fflush(stderr);
  std::string out;
  // The writes left the shared offset at the end of the file, so it is rewound before reading.
  lseek(descriptor, 0, SEEK_SET);
  char chunk[4096];
  ssize_t got;
  while ((got = read(descriptor, chunk, sizeof(chunk))) > 0)
    out.append(chunk, static_cast<size_t>(got));
  // Puts the original target back, which also closes the last descriptor of the temporary file and
  // so deletes it.
  dup2(saved, descriptor);
  close(saved);
  return out;
}

Bytes lzma_stream(const Bytes& data, Bytes* props) {
  uint64_t packed_length = 0;
  uint8_t properties[kLzmaPropertySize] = {};
  const HeapPtr<uint8_t> packed =
      lzma_compress(data.data(), data.size(), &packed_length, properties);
  EXPECT_TRUE(packed) << last_message();
  // EXPECT_TRUE records the failure but does not return, so the null buffer must be caught here.
  if (!packed) return {};
  Bytes out(packed.get(), packed.get() + packed_length);
  if (props != nullptr) props->assign(properties, properties + kLzmaPropertySize);
  return out;
}

Decoded decode(uint8_t method, const Bytes& props, const Bytes& packed, uint64_t unpacked_size) {
  // Shorter properties are padded with zeros and longer ones cut to 5 bytes; method 2 uses only
  // the first.
  uint8_t properties[5] = {};
  memcpy(properties, props.data(), props.size() < 5 ? props.size() : 5);
  // A block of exactly the size, so that a write past it is caught.
  uint8_t* output = static_cast<uint8_t*>(malloc(unpacked_size == 0 ? 1 : unpacked_size));
  // Replaces an older record, so a decoder that fails without recording cannot show an earlier
  // test's message.
  set_error("nothing recorded");
  Decoded out;
  out.result =
      method == 2 ? lzma2_decode_buffer(packed.data(), packed.size(), properties[0], output, unpacked_size)
                  : decode_lzma(packed.data(), packed.size(), properties, output, unpacked_size);
  if (out.result == 0) {
    out.data.assign(output, output + unpacked_size);
  } else {
    out.message = last_message();
  }
  free(output);
  return out;
}

// system gives -1 when no process could be made and otherwise the wait status, so 0 means a clean
// exit.
bool run_shell(const std::string& command) { return system(command.c_str()) == 0; }

Bytes seven_zip_archive_of(const std::vector<std::pair<std::string, Bytes>>& files,
                           const std::string& options) {
  TempDir dir;
  std::string names;
  for (const auto& [name, content] : files) {
    write_file(dir / name, content);
    names += " '" + name + "'";
  }
  // Running inside the directory stores the names as given. They stand in single quotes, so blanks
  // are fine but a name must not contain a quote.
  const std::string command = "cd '" + dir.path() + "' && 7zz a -t7z -mmt=1 " + options +
                              " archive.7z" + names + " > /dev/null";
  EXPECT_TRUE(run_shell(command)) << command;
  // The bytes are read before dir is destroyed and takes the archive with it.
  return read_file(dir / "archive.7z");
}

void TreeTest::make_dir(const std::string& relative) const {
  // The parent must exist already. A failed ASSERT_EQ leaves only this helper, and the calling
  // test goes on.
  ASSERT_EQ(mkdir(path(relative).c_str(), 0755), 0) << relative;
}

void TreeTest::make_file(const std::string& relative, const std::string& content) const {
  write_file(path(relative), bytes_of(content));
}

}  // namespace test_support
