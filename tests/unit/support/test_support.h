// Small helpers shared by the unit tests: byte strings, temporary
// directories, captured standard output, peer tools run as processes.
#pragma once

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// "01 00 0a" (blanks optional) as bytes.
Bytes from_hex(const std::string& hex);
// Bytes as "01 00 0a".
std::string to_hex(const uint8_t* data, size_t size);
inline std::string to_hex(const Bytes& bytes) { return to_hex(bytes.data(), bytes.size()); }

// The recorded message without the program prefix ("" when the record does
// not start with it).
std::string last_message();

// Deterministic data: incompressible bytes, and text made of a few words.
Bytes random_bytes(size_t size, uint32_t seed);
// A password made for this run only (random letters, then an umlaut in
// UTF-8), so that none is written in the tree.
std::string throwaway_password();
Bytes text_bytes(size_t size, uint32_t seed);
inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A fresh directory below the system temporary directory, removed with its
// contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The characters of a text as bytes.
inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A test that builds a small tree in its own temporary directory.
class TreeTest : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return dir / relative; }
  void make_dir(const std::string& relative) const;
  void make_file(const std::string& relative, const std::string& content) const;

  TempDir dir;
};

bool is_directory(const std::string& path);
bool exists(const std::string& path);
Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& content);
// Every path below root, relative and sorted, directories with a final '/'.
std::vector<std::string> list_tree(const std::string& root);

// Runs fn with file descriptor 1 (or the one given) sent to a file; returns
// what was written.
template <typename Fn>
std::string capture_stdout(Fn fn, int descriptor = 1);
int begin_stdout_capture(int descriptor = 1);
std::string end_stdout_capture(int saved, int descriptor = 1);

template <typename Fn>
std::string capture_stdout(Fn fn, int descriptor) {
  const int saved = begin_stdout_capture(descriptor);
  fn();
  return end_stdout_capture(saved, descriptor);
}

// lzma_compress on data; the stream and the 5 property bytes. Fails the
// current test (and gives an empty stream) when compression fails.
Bytes lzma_stream(const Bytes& data, Bytes* props = nullptr);

// decode_lzma (method 1) or the LZMA2 node (method 2, the dictionary byte
// first in props) into a buffer of unpacked_size bytes.
struct Decoded {
  int result;
  Bytes data;           // the unpacked bytes, on success
  std::string message;  // the recorded message, on failure
};
Decoded decode(uint8_t method, const Bytes& props, const Bytes& packed, uint64_t unpacked_size);
// LZMA2 with this dictionary byte.
inline Decoded decode_lzma2_stream(uint8_t dictionary_byte, const Bytes& packed,
                                   uint64_t unpacked_size) {
  return decode(2, Bytes{dictionary_byte, 0, 0, 0, 0}, packed, unpacked_size);
}

// Runs a shell command; false when it cannot start or exits non-zero.
bool run_shell(const std::string& command);
// The archive 7zz makes of these files (name, contents) with the options
// (single-threaded); empty, with a test failure, when 7zz fails.
Bytes seven_zip_archive_of(const std::vector<std::pair<std::string, Bytes>>& files,
                           const std::string& options);

}  // namespace test_support
