// The host's record of directories this run made: only a name of such a
// directory that the run never put there is answered "absent" without the
// system; any other spelling, directory or name still asks it.
#include <gtest/gtest.h>

#include "platform/host/host_fresh.h"

namespace {

TEST(HostFresh, OnlyUntouchedNamesOfMadeDirectoriesAreSurelyAbsent) {
  host_fresh_directory_made("fresh-test/out");
  host_fresh_name_added("fresh-test/out/made.txt");
  host_fresh_directory_made("/abs/fresh-test");
  const struct {
    const char* path;
    bool absent;
  } cases[] = {
      {"fresh-test/out/other.txt", true},
      {"fresh-test/out/other.txt.tarnel0", true},
      {"/abs/fresh-test/x", true},
      {"fresh-test/out/made.txt", false},     // this run put it there
      {"fresh-test/out", false},              // the directory itself
      {"fresh-test/out/sub/x", false},        // a directory not made here
      {"fresh-test/out//other.txt", false},   // other spellings ask the system
      {"fresh-test/out/./other.txt", false},
      {"fresh-test/out/../out/other.txt", false},
      {"fresh-test/other/x", false},
      {"x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_surely_absent(c.path), c.absent) << c.path;
  // A rename that met a name: the directory is asked again from now on.
  host_fresh_forget_parent("fresh-test/out/other.txt");
  EXPECT_FALSE(host_surely_absent("fresh-test/out/other.txt"));
  EXPECT_TRUE(host_surely_absent("/abs/fresh-test/x"));
}

}  // namespace
