// The firmware's spelling-free form of a path, run on the host: every way
// of writing one FAT path gives one form, and different files differ.
#include "platform/uefi/path_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string canonical(const std::u16string& path, const char16_t* current) {
  uint16_t out[256];
  // The capacity is passed in 16-bit units, 256 here, not in bytes.
  const size_t length =
      canonical_fat_path(reinterpret_cast<const uint16_t*>(path.c_str()),
                         reinterpret_cast<const uint16_t*>(current), out, sizeof(out) / 2);
  // The returned length bounds the copy, so a result of 0 gives an empty string and nothing is
  // read from the uninitialised out.
  return std::u16string(reinterpret_cast<const char16_t*>(out), length);
}

// Makes text printable in failure messages. It loses information, since each unit from 0x80 up
// becomes '?', so two different paths may look the same here.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (const char16_t unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
  return out;
}

struct Spelling {
  const char16_t* path;
  const char16_t* current;  // the Shell's current directory on the path's mapping
  const char16_t* expected;
};

class PathIdentity : public ::testing::TestWithParam<Spelling> {};

TEST_P(PathIdentity, GivesTheFormFatMatches) {
  EXPECT_EQ(narrow(canonical(GetParam().path, GetParam().current)), narrow(GetParam().expected));
  EXPECT_TRUE(canonical(GetParam().path, GetParam().current) == GetParam().expected)
      << narrow(GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, PathIdentity,
    ::testing::Values(
        Spelling{u"fs0:\\tree\\self.7z", nullptr, u"FS0:\\TREE\\SELF.7Z"},
        Spelling{u"fs0:/tree/self.7z", nullptr, u"FS0:\\TREE\\SELF.7Z"},
        Spelling{u"FS0:\\TREE\\Self.7z", nullptr, u"FS0:\\TREE\\SELF.7Z"},
        Spelling{u"fs0:\\tree\\.\\sub\\..\\self.7z. ", nullptr, u"FS0:\\TREE\\SELF.7Z"},
        Spelling{u"fs0:\\\\tree\\\\ self.7z", nullptr, u"FS0:\\TREE\\SELF.7Z"},
        Spelling{u"self.7z", u"FS0:\\tree", u"FS0:\\TREE\\SELF.7Z"},
        Spelling{u"..\\..\\tree\\self.7z", u"FS0:\\tree\\a", u"FS0:\\TREE\\SELF.7Z"},
        Spelling{u"\\tree\\self.7z", u"FS0:\\other", u"FS0:\\TREE\\SELF.7Z"},
        // A path on its own mapping starts from that mapping's directory.
        Spelling{u"fs0:self.7z", u"fs0:\\tree", u"FS0:\\TREE\\SELF.7Z"},
        Spelling{u"fs1:self.7z", u"fs0:\\tree", u"FS1:\\SELF.7Z"},
        // ".." stops at the root; a volume is its root.
        Spelling{u"fs0:\\..\\..\\x", nullptr, u"FS0:\\X"}, Spelling{u"fs0:", nullptr, u"FS0:\\"},
        Spelling{u"fs0:\\", nullptr, u"FS0:\\"},
        Spelling{u"caf\u00e9\u00ff\u00f7", u"fs0:\\", u"FS0:\\CAF\u00c9\u00ff\u00f7"}));

TEST(PathIdentityLimits, NoMappingAnywhereOrNoRoomGivesNothing) {
  EXPECT_EQ(canonical(u"tree\\self.7z", nullptr), u"");
  // Four units cannot hold even the root "FS0:\", which takes five; the call must give 0, not a
  // cut path that could match another file's.
  uint16_t small[4];
  const std::u16string path = u"fs0:\\long";
  EXPECT_EQ(canonical_fat_path(reinterpret_cast<const uint16_t*>(path.c_str()), nullptr, small, 4),
            0u);
}

TEST(PathIdentityLimits, MappingEndsAtTheFirstColonBeforeASeparator) {
  const auto map = [](const std::u16string& p) {
    return mapping_length(reinterpret_cast<const uint16_t*>(p.c_str()));
  };
  // The length includes the colon, so "fs0:" counts 4. In "a\b:c" the separator comes first, which
  // makes the colon part of a name and the length 0.
  EXPECT_EQ(map(u"fs0:\\a"), 4u);
  EXPECT_EQ(map(u"fs12:"), 5u);
  EXPECT_EQ(map(u"a\\b:c"), 0u);
  EXPECT_EQ(map(u"plain"), 0u);
}

}  // namespace
