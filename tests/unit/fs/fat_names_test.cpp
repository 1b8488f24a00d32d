// The names FAT refuses, one rule a row, and the firmware's path bound.
#include <gtest/gtest.h>

#include <string>

#include "fs/fat_names.h"
#include "unit/support/test_support.h"

namespace {

using test_support::last_message;

// One name that must be refused, with the rest of the message it must give.
struct Refused {
  std::string name;
  std::string message;  // after "archive member "
};

class FsFatNamesRefused : public testing::TestWithParam<Refused> {};

TEST_P(FsFatNamesRefused, NamesTheMemberAndTheRule) {
  // The value 1 is the refusal. The message is compared whole, so the wording, the quoted
  // character and the cut of a long name are all fixed by these rows.
  EXPECT_EQ(check_fat_member_name(GetParam().name.c_str()), 1);
  EXPECT_EQ(last_message(), "archive member " + GetParam().message);
}

// One character over the limit of 255 for a single component.
const std::string k256 = std::string(256, 'n');

// A control character is shown as an escape both in the name and in the brackets, a printable one
// as itself. A long name is quoted by its first 63 bytes, counted over the whole path: "d/" and 61
// letters. That row also shows that a directory in the middle of the path is held to the limit,
// not just the last component.
INSTANTIATE_TEST_SUITE_P(
    Rules, FsFatNamesRefused,
    testing::Values(Refused{"a\nb", "a\\x0Ab holds a character FAT refuses (\\x0A)"},
                    Refused{"dir/tab\there", "dir/tab\\x09here holds a character FAT refuses (\\x09)"},
                    Refused{"q\"uote", "q\"uote holds a character FAT refuses (\")"},
                    Refused{"star*", "star* holds a character FAT refuses (*)"},
                    Refused{"d/a:b", "d/a:b holds a character FAT refuses (:)"},
                    Refused{"less<", "less< holds a character FAT refuses (<)"},
                    Refused{"more>", "more> holds a character FAT refuses (>)"},
                    Refused{"what?", "what? holds a character FAT refuses (?)"},
                    Refused{"pipe|", "pipe| holds a character FAT refuses (|)"},
                    Refused{k256, k256.substr(0, 63) + " has a name longer than FAT's 255 characters"},
                    Refused{"d/" + k256 + "/f",
                            "d/" + k256.substr(0, 61) + " has a name longer than FAT's 255 characters"},
                    // 128 characters of two UTF-16 units each: 256 units.
                    Refused{[] {
                              // Each character takes four bytes in UTF-8 and a surrogate pair in
                              // UTF-16, so the name is 512 bytes but 256 units, one too many.
                              std::string s;
                              for (int i = 0; i < 128; ++i) s += "\xF0\x9F\x98\x80";
                              return s;
                            }(),
                            [] {
                              // The cut at 63 bytes does not respect characters: fifteen whole
                              // ones make 60 bytes, and three bytes of the sixteenth follow.
                              std::string s;
                              for (int i = 0; i < 15; ++i) s += "\xF0\x9F\x98\x80";
                              return s + "\xF0\x9F\x98" +
                                     " has a name longer than FAT's 255 characters";
                            }()}));

// The limit holds for each component by itself: "d/", 255 letters and "/f" are 259 characters
// together and still pass. A closing slash, as in "dir/", does not count as an empty name.
TEST(FsFatNames, TakesWhatFatTakes) {
  for (const std::string& name :
       {std::string(255, 'n'), std::string("d/") + std::string(255, 'n') + "/f",
        std::string("caf\xC3\xA9 + [x] ; y=1 , 'z' #%&~"), std::string("dir/"),
        [] {
          // 1 + 127 * 2 = 255 units, exactly the limit, although the name is 509 bytes long.
          std::string s = "e";  // and 127 characters of two units: 255
          for (int i = 0; i < 127; ++i) s += "\xF0\x9F\x98\x80";
          return s;
        }()}) {
    EXPECT_EQ(check_fat_member_name(name.c_str()), 0) << name << ": " << last_message();
  }
}

// Below the volume name, a separator in front included: "fs0:\" and 256
// characters is the longest path the Shell finds a file by.
TEST(FsFatNames, OutputPathWithinTheFirmwaresBound) {
  const std::string longest(255, 'n');
  EXPECT_EQ(check_firmware_path_length("fs0:\\", longest.c_str()), 0) << last_message();
  // The separator and 256 characters make 257, the most that is taken.
  EXPECT_EQ(check_firmware_path_length("fs0:", (longest + "n").c_str()), 0) << last_message();
  // "\o" is 2, the separator 1 and the name 255, together 258. The volume name "fs0:" is not
  // counted.
  EXPECT_EQ(check_firmware_path_length("fs0:\\o", longest.c_str()), 1);
  EXPECT_EQ(last_message(), "archive member " + longest.substr(0, 63) +
                                " has an output path longer than the firmware takes (258 of 257)");
  EXPECT_EQ(check_firmware_path_length("fs12:\\out\\", "d/f"), 0) << last_message();
  // Without a volume the whole path counts: 3 + 1 + 253 = 257 passes, and one more character is
  // refused.
  EXPECT_EQ(check_firmware_path_length("out", std::string(253, 'f').c_str()), 0);
  EXPECT_EQ(check_firmware_path_length("out", std::string(254, 'f').c_str()), 1);
}

}  // namespace
