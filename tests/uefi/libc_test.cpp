// The firmware build's own C library functions, run on the host and held
// against glibc on the same inputs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "platform/uefi/formatter.h"
#include "platform/uefi/string_ops.h"

namespace {

// ---- vsnprintf ----

int ours(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = tarnel_vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

// Arguments of the types the length modifiers call for (size_t is unsigned
// long, ptrdiff_t is long here).
using Argument = std::variant<std::monostate, int, unsigned, long, unsigned long, long long,
                              unsigned long long, const char*, const void*>;

struct FormatCase {
  const char* format;
  Argument first;
  Argument second;
  Argument third;
};

template <typename T>
constexpr bool kAbsent = std::is_same_v<T, std::monostate>;

// Calls f(format, args...) with the arguments a case holds.
template <typename F>
int apply(const FormatCase& c, F f) {
  return std::visit(
      [&](auto a, auto b, auto d) {
        if constexpr (kAbsent<decltype(a)>)
          return f(c.format);
        else if constexpr (kAbsent<decltype(b)>)
          return f(c.format, a);
        else if constexpr (kAbsent<decltype(d)>)
          return f(c.format, a, b);
        else
          return f(c.format, a, b, d);
      },
      c.first, c.second, c.third);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-truncation"

std::string format_with_glibc(const FormatCase& c, size_t size, int* ret_length) {
  std::vector<char> buffer(size + 1, '#');
  *ret_length = apply(c, [&](const char* format, auto... args) {
    return snprintf(size == 0 ? nullptr : buffer.data(), size, format, args...);
  });
  return std::string(buffer.data(), buffer.size());
}

std::string format_with_ours(const FormatCase& c, size_t size, int* ret_length) {
  std::vector<char> buffer(size + 1, '#');
  *ret_length = apply(c, [&](const char* format, auto... args) {
    return ours(size == 0 ? nullptr : buffer.data(), size, format, args...);
  });
  return std::string(buffer.data(), buffer.size());
}

#pragma GCC diagnostic pop

const FormatCase kFormatCases[] = {
    {"plain text, no conversion", {}, {}},
    {"100%%", {}, {}},
    {"%d", 0, {}},
    {"%d", -1, {}},
    {"%d", INT_MAX, {}},
    {"%d", INT_MIN, {}},
    {"%i", 123, {}},
    {"[%5d]", -42, {}},
    {"[%-5d]", -42, {}},
    {"[%05d]", -42, {}},
    {"[%-05d]", 42, {}},    // '-' wins over '0'
    {"[%02d]", 12345, {}},  // a width smaller than the number
    {"%u", UINT_MAX, {}},
    {"%x", 0xdeadbeefu, {}},
    {"%X", 0xdeadbeefu, {}},
    {"%08x", 0x1fu, {}},
    {"%02x", 0u, {}},
    {"%hhd", 300, {}},
    {"%hhu", -1, {}},
    {"%hhx", 0x1ff, {}},
    {"%hd", 70000, {}},
    {"%hu", -1, {}},
    {"%ld", LONG_MIN, {}},
    {"%lu", ULONG_MAX, {}},
    {"%lx", 0xfedcba9876543210ul, {}},
    {"%lld", LLONG_MIN, {}},
    {"%llu", ULLONG_MAX, {}},
    {"0x%llx", 0x8000000000000015ull, {}},  // how firmware statuses are shown
    {"%zu", SIZE_MAX, {}},
    {"%zd", -5l, {}},
    {"%zx", 4096ul, {}},
    {"%c", 'A', {}},
    {"[%3c]", 'x', {}},
    {"[%-3c]", 'x', {}},
    {"%c", 0xC3, {}},
    {"%s", "text", {}},
    {"[%s]", "", {}},
    {"[%8s]", "abc", {}},
    {"[%-8s]", "abc", {}},
    {"[%2s]", "abcdef", {}},
    {"[%6s]", "\xC3\xA9t\xC3\xA9", {}},  // the width counts bytes, not characters
    {"%s", static_cast<const char*>(nullptr), {}},
    {"%p", reinterpret_cast<const void*>(0x1234), {}},
    {"%p", static_cast<const void*>(nullptr), {}},
    {"[%18p]", reinterpret_cast<const void*>(0xabcdef), {}},
    {"[%-18p]", reinterpret_cast<const void*>(0xabcdef), {}},
    {"D %12s %s\n", "", "dir/sub"},
    {"F %12llu %s\n", 1234567ull, "dir/file.txt"},
    {"Added %lu entries (%llu bytes) to %s\n", 3ul, 99ull, "a.7z"},
    {"%s%s", "left", "right"},
    {"%d%%%u", -3, 4u},
};

TEST(Vsnprintf, PrintsWhatGlibcPrints) {
  for (const FormatCase& c : kFormatCases) {
    int glibc_length = 0;
    int our_length = 0;
    const std::string expected = format_with_glibc(c, 200, &glibc_length);
    const std::string actual = format_with_ours(c, 200, &our_length);
    // Up to the terminator; what lies beyond is the next test's business.
    EXPECT_STREQ(actual.c_str(), expected.c_str()) << "format \"" << c.format << "\"";
    EXPECT_EQ(our_length, glibc_length) << "format \"" << c.format << "\"";
  }
}

// Every buffer size around the text's length: the return value stays the
// full length, the text is cut and terminated, nothing beyond size is touched.
TEST(Vsnprintf, TruncatesAndTerminatesLikeGlibc) {
  const FormatCase cases[] = {{"%s=%d", "key", -12345}, {"[%-6s]", "ab", {}}, {"fixed", {}, {}}};
  for (const FormatCase& c : cases) {
    for (size_t size = 0; size <= 16; ++size) {
      int glibc_length = 0;
      int our_length = 0;
      const std::string expected = format_with_glibc(c, size, &glibc_length);
      const std::string actual = format_with_ours(c, size, &our_length);
      EXPECT_EQ(actual, expected) << "format \"" << c.format << "\", size " << size;
      EXPECT_EQ(our_length, glibc_length) << "format \"" << c.format << "\", size " << size;
    }
  }
}

// The console formats through a sink in pieces; a text longer than any
// buffer must arrive whole.
TEST(Vsnprintf, SinkReceivesLongOutputWhole) {
  struct Collect : FormatSink {
    std::string text;
  } sink;
  sink.put = [](FormatSink* s, const char* bytes, size_t count) {
    static_cast<Collect*>(s)->text.append(bytes, count);
  };
  const std::string long_text(100000, 'z');
  auto run = [&](const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const size_t produced = tarnel_format(&sink, format, arguments);
    va_end(arguments);
    return produced;
  };
  EXPECT_EQ(run("<%s>%d", long_text.c_str(), 7), long_text.size() + 3);
  EXPECT_EQ(sink.text, "<" + long_text + ">7");
}

// ---- memory and string functions ----

int sign(int value) { return (value > 0) - (value < 0); }

TEST(Memmove, CopiesOverlappingRangesLikeGlibc) {
  struct Move {
    size_t destination, source, count;
  };
  // Word-sized steps with the ranges a byte, a word and more apart.
  const Move moves[] = {{0, 0, 10}, {0, 5, 10}, {5, 0, 10}, {1, 0, 19}, {0, 1, 19},
                        {3, 3, 0},  {10, 0, 5}, {0, 10, 5}, {1, 0, 60}, {0, 1, 60},
                        {8, 0, 56}, {0, 8, 56}, {3, 12, 49}, {12, 3, 49}};
  for (const Move& m : moves) {
    char expected[64];
    char actual[64];
    for (int i = 0; i < 64; ++i) expected[i] = actual[i] = static_cast<char>('a' + i % 26);
    memmove(expected + m.destination, expected + m.source, m.count);
    void* returned = tarnel_memmove(actual + m.destination, actual + m.source, m.count);
    EXPECT_EQ(returned, actual + m.destination);
    EXPECT_EQ(std::string(actual, 64), std::string(expected, 64))
        << "destination " << m.destination << ", source " << m.source << ", count " << m.count;
  }
}

// Every length up to a few words at every alignment, the bytes around left alone.
TEST(MemcpyMemset, EveryLengthAndAlignmentLikeGlibc) {
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t count = 0; count <= 40; ++count) {
      unsigned char source[64];
      for (int i = 0; i < 64; ++i) source[i] = static_cast<unsigned char>(i * 7 + 1);
      unsigned char expected[64] = {};
      unsigned char actual[64] = {};
      memcpy(expected + offset, source + 3, count);
      EXPECT_EQ(tarnel_memcpy(actual + offset, source + 3, count), actual + offset);
      EXPECT_EQ(memcmp(actual, expected, 64), 0) << "memcpy offset " << offset << " count " << count;
      memset(expected + offset, 0xA5, count);
      EXPECT_EQ(tarnel_memset(actual + offset, 0x1A5, count), actual + offset);
      EXPECT_EQ(memcmp(actual, expected, 64), 0) << "memset offset " << offset << " count " << count;
    }
  }
}

struct ComparePair {
  const char* left;
  const char* right;
  size_t count;
};

// High bytes are in the table because C compares as unsigned char.
const ComparePair kComparePairs[] = {
    {"", "", 0},          {"abc", "abc", 3}, {"abc", "abd", 3},     {"abd", "abc", 3},
    {"abc", "ab", 3},     {"ab", "abc", 3},  {"abc", "abd", 2},     {"a\x80", "a\x7f", 2},
    {"\xff", "\x01", 1},  {"x", "y", 0},     {"same", "same", 100}, {"pre", "prefix", 100},
    {"\xC3\xA9", "e", 1},
};

TEST(StringCompare, SignsAgreeWithGlibc) {
  for (const ComparePair& p : kComparePairs) {
    const std::string label = std::string("\"") + p.left + "\" vs \"" + p.right + "\"";
    EXPECT_EQ(sign(tarnel_strcmp(p.left, p.right)), sign(strcmp(p.left, p.right))) << label;
    EXPECT_EQ(sign(tarnel_strncmp(p.left, p.right, p.count)),
              sign(strncmp(p.left, p.right, p.count)))
        << label << ", count " << p.count;
    // memcmp may not read past either string's terminator.
    const size_t bytes = std::min({p.count, strlen(p.left) + 1, strlen(p.right) + 1});
    EXPECT_EQ(sign(tarnel_memcmp(p.left, p.right, bytes)), sign(memcmp(p.left, p.right, bytes)))
        << label << ", bytes " << bytes;
  }
}

TEST(Strlen, CountsBytesUpToTheTerminator) {
  const std::string long_text(5000, 'q');
  const char* texts[] = {"", "a", "\xC3\xA9", "two\0hidden", long_text.c_str()};
  for (const char* text : texts) EXPECT_EQ(tarnel_strlen(text), strlen(text)) << text;
}

TEST(StringSearch, FindsWhatGlibcFinds) {
  const char* text = "fs0:\\dir/sub\\name.7z";
  // 0x100 + '\\' shows the character is converted to char first; 0 finds the
  // terminator.
  const int characters[] = {'\\', '/', '.', 'f', 'z', 'q', 0, 0x100 + '\\', ':'};
  for (int c : characters) {
    EXPECT_EQ(tarnel_strchr(text, c), strchr(text, c)) << "character " << c;
    EXPECT_EQ(tarnel_strrchr(text, c), strrchr(text, c)) << "character " << c;
  }
  const char high[] =
      "a\xC3"
      "b\xC3";
  EXPECT_EQ(tarnel_strchr(high, 0xC3), strchr(high, 0xC3));
  EXPECT_EQ(tarnel_strrchr(high, -61), strrchr(high, -61));
}

}  // namespace
