// The command chosen for each argument list: count first, then the exact,
// case-sensitive first argument. argv[0] is never looked at.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/dispatch.h"

namespace {

struct DispatchCase {
  const char* label;
  std::vector<const char*> argv;  // argv[0] included
  CommandKind kind;
  const char* first;
  const char* second;
};

void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.label; }

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

std::string text_or_null(const char* text) { return text == nullptr ? "(null)" : text; }

TEST_P(Dispatch, ChoosesOneCommandByCountAndFirstArgument) {
  const DispatchCase& c = GetParam();
  std::vector<char*> argv;
  for (const char* argument : c.argv) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  const CommandChoice choice = choose_command(static_cast<int>(c.argv.size()), argv.data());
  EXPECT_EQ(static_cast<int>(choice.kind), static_cast<int>(c.kind));
  if (c.kind == CommandKind::create || c.kind == CommandKind::extract ||
      c.kind == CommandKind::list) {
    EXPECT_EQ(text_or_null(choice.first), text_or_null(c.first));
    EXPECT_EQ(text_or_null(choice.second), text_or_null(c.second));
  }
}

using K = CommandKind;

INSTANTIATE_TEST_SUITE_P(
    App, Dispatch,
    ::testing::Values(
        // The rows of the command table.
        DispatchCase{"version_short", {"tarnel", "-v"}, K::version, nullptr, nullptr},
        DispatchCase{"version_long", {"tarnel", "--version"}, K::version, nullptr, nullptr},
        DispatchCase{"self_test", {"tarnel", "-t"}, K::self_test, nullptr, nullptr},
        DispatchCase{"create", {"tarnel", "a", "out.7z", "tree"}, K::create, "out.7z", "tree"},
        DispatchCase{"extract_here", {"tarnel", "x", "in.7z"}, K::extract, "in.7z", "."},
        DispatchCase{"extract_into", {"tarnel", "x", "in.7z", "dir"}, K::extract, "in.7z", "dir"},
        DispatchCase{"list", {"tarnel", "l", "in.7z"}, K::list, "in.7z", nullptr},
        // No arguments, and too many.
        DispatchCase{"no_arguments", {"tarnel"}, K::usage, nullptr, nullptr},
        DispatchCase{"five_arguments", {"tarnel", "a", "b", "c", "d"}, K::usage, nullptr, nullptr},
        DispatchCase{
            "five_arguments_x", {"tarnel", "x", "b", "c", "d"}, K::usage, nullptr, nullptr},
        DispatchCase{
            "six_arguments", {"tarnel", "a", "b", "c", "d", "e"}, K::usage, nullptr, nullptr},
        // -v and --version only alone.
        DispatchCase{"version_with_one_more", {"tarnel", "-v", "x"}, K::usage, nullptr, nullptr},
        DispatchCase{
            "version_with_two_more", {"tarnel", "-v", "a", "b"}, K::usage, nullptr, nullptr},
        DispatchCase{
            "long_version_with_more", {"tarnel", "--version", "l"}, K::usage, nullptr, nullptr},
        // -t followed by anything.
        DispatchCase{"self_test_with_one_more", {"tarnel", "-t", "x"}, K::usage, nullptr, nullptr},
        DispatchCase{
            "self_test_with_two_more", {"tarnel", "-t", "a", "b"}, K::usage, nullptr, nullptr},
        // A command word with the wrong count.
        DispatchCase{"create_one_path", {"tarnel", "a", "out.7z"}, K::usage, nullptr, nullptr},
        DispatchCase{"create_alone", {"tarnel", "a"}, K::usage, nullptr, nullptr},
        DispatchCase{"list_two_paths", {"tarnel", "l", "in.7z", "dir"}, K::usage, nullptr, nullptr},
        DispatchCase{"list_alone", {"tarnel", "l"}, K::usage, nullptr, nullptr},
        DispatchCase{"extract_alone", {"tarnel", "x"}, K::usage, nullptr, nullptr},
        // Exact, case-sensitive words.
        DispatchCase{"upper_x", {"tarnel", "X", "in.7z"}, K::usage, nullptr, nullptr},
        DispatchCase{"upper_x_two_paths", {"tarnel", "X", "a", "b"}, K::usage, nullptr, nullptr},
        DispatchCase{"upper_a", {"tarnel", "A", "out.7z", "tree"}, K::usage, nullptr, nullptr},
        DispatchCase{"upper_l", {"tarnel", "L", "in.7z"}, K::usage, nullptr, nullptr},
        DispatchCase{"upper_v", {"tarnel", "-V"}, K::usage, nullptr, nullptr},
        DispatchCase{"upper_t", {"tarnel", "-T"}, K::usage, nullptr, nullptr},
        DispatchCase{"word_with_more", {"tarnel", "list", "in.7z"}, K::usage, nullptr, nullptr},
        DispatchCase{"word_with_blank", {"tarnel", "x ", "in.7z"}, K::usage, nullptr, nullptr},
        DispatchCase{"empty_word", {"tarnel", ""}, K::usage, nullptr, nullptr},
        DispatchCase{"unknown_word", {"tarnel", "q", "in.7z"}, K::usage, nullptr, nullptr},
        DispatchCase{"dash_dash_v", {"tarnel", "--v"}, K::usage, nullptr, nullptr},
        // Paths are passed on as typed, whatever they look like.
        DispatchCase{"list_path_like_option", {"tarnel", "l", "-v"}, K::list, "-v", nullptr},
        DispatchCase{"create_paths_like_words", {"tarnel", "a", "x", "l"}, K::create, "x", "l"},
        // argv[0] is never looked at.
        DispatchCase{"program_name_is_a_word", {"x", "l", "in.7z"}, K::list, "in.7z", nullptr},
        DispatchCase{"program_name_alone", {"-v"}, K::usage, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) {
      return std::string(info.param.label);
    });

// a's packing switches, anywhere after the command word.
struct SwitchCase {
  std::vector<const char*> argv;
  CommandKind kind;
  bool lzma2_blocks;
  uint64_t threads;
  const char* volume_switch = nullptr;  // handed on as given, its size read by run_command
};

TEST(App, CreateSwitchesChooseThePacking) {
  const SwitchCase cases[] = {
      {{"tarnel", "a", "-m0=lzma2", "out.7z", "tree"}, K::create, true, 0},
      {{"tarnel", "a", "out.7z", "-mmt=3", "tree", "-m0=LZMA2"}, K::create, true, 3},
      {{"tarnel", "a", "-m0=lzma2", "-m0=lzma", "out.7z", "tree"}, K::create, false, 0},
      {{"tarnel", "a", "-mmt=off", "out.7z", "tree"}, K::create, false, 1},
      {{"tarnel", "a", "-mmt=on", "out.7z", "tree"}, K::create, false, 0},
      {{"tarnel", "a", "-mmt=256", "out.7z", "tree"}, K::create, false, 256},
      {{"tarnel", "a", "-mmt=0", "out.7z", "tree"}, K::usage, false, 0},
      {{"tarnel", "a", "-mmt=257", "out.7z", "tree"}, K::usage, false, 0},
      {{"tarnel", "a", "-mmt=", "out.7z", "tree"}, K::usage, false, 0},
      {{"tarnel", "a", "-mmt=2x", "out.7z", "tree"}, K::usage, false, 0},
      {{"tarnel", "a", "-m0=ppmd", "out.7z", "tree"}, K::usage, false, 0},
      {{"tarnel", "a", "-mx=9", "out.7z", "tree"}, K::usage, false, 0},
      {{"tarnel", "a", "-m0=lzma2", "out.7z"}, K::usage, false, 0},
      {{"tarnel", "a", "-m0=lzma2", "out.7z", "tree", "more"}, K::usage, false, 0},
      {{"tarnel", "x", "-m0=lzma2", "in.7z"}, K::extract, false, 0},  // a path to x
      {{"tarnel", "a", "-v1m", "out.7z", "tree"}, K::create, false, 0, "-v1m"},
      {{"tarnel", "a", "out.7z", "-m0=lzma2", "tree", "-v10k"}, K::create, true, 0, "-v10k"},
      {{"tarnel", "a", "-v", "out.7z", "tree"}, K::usage, false, 0},  // -v alone: no size
  };
  for (const SwitchCase& c : cases) {
    std::vector<char*> argv;
    for (const char* argument : c.argv) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    const CommandChoice choice = choose_command(static_cast<int>(c.argv.size()), argv.data());
    const std::string line = c.argv[2] + std::string(" ") + c.argv[3];
    EXPECT_EQ(static_cast<int>(choice.kind), static_cast<int>(c.kind)) << line;
    if (c.kind != K::create) continue;
    EXPECT_EQ(text_or_null(choice.first), "out.7z") << line;
    EXPECT_EQ(text_or_null(choice.second), "tree") << line;
    EXPECT_EQ(choice.create.lzma2_blocks, c.lzma2_blocks) << line;
    EXPECT_EQ(choice.create.threads, c.threads) << line;
    EXPECT_EQ(text_or_null(choice.volume_switch), text_or_null(c.volume_switch)) << line;
  }
}

}  // namespace
