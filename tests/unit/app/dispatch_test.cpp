// The request parsed from each argument list: the exact, case-sensitive
// command word, switches anywhere after it, then the positional words.
// argv[0] is never looked at.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// One row of the table below: an argument list and the request it must turn into. ParsesOneRequest
// hands argv to parse_command_line, compares the kind for each row, and compares the other three
// expectations just for kinds that has_paths accepts. Rows of the remaining kinds therefore leave
// them null or empty.
struct DispatchCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores; googletest refuses other names.
  const char* label;
  // Holds no closing null pointer. The test adds it, and the size of this vector is the count that
  // the parser gets.
  std::vector<const char*> argv;  // argv[0] included
  CommandKind kind;
  // Null says that the request must hold no archive, which differs from an empty string.
  const char* archive;
  // Extraction without a directory expects "." here, while a, t and l expect null. With {"x",
  // "in.7z"} the value is ".", with a further word "dir" it is "dir", and with -oout2 it is
  // "out2".
  const char* output_directory;
  // What remains once the archive and, for x and e, the directory are taken. In {"x", "in.7z",
  // "dir", "a"} that is "a". With -oout2 the directory is already given, so the first word after
  // the archive counts as an operand.
  std::vector<std::string> operands;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DispatchCase. Without it a failing test would print the raw bytes of the row.
void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.label; }

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// Lets a pointer that may be null be compared by its text. Building a std::string from null is
// undefined, and EXPECT_EQ on two char pointers would compare addresses.
std::string text_or_null(const char* text) { return text == nullptr ? "(null)" : text; }

// Lists the kinds without paths instead of those with them, so a newly added kind has its paths
// compared until it is named here.
bool has_paths(CommandKind kind) {
  return kind != CommandKind::usage && kind != CommandKind::help &&
         kind != CommandKind::version && kind != CommandKind::self_test;
}

TEST_P(Dispatch, ParsesOneRequest) {
  const DispatchCase& c = GetParam();
  // The parser takes a mutable array, so each test builds its own. The words are still string
  // literals: moving the pointers about is fine, but writing to the characters would be undefined.
  std::vector<char*> argv;
  for (const char* argument : c.argv) argv.push_back(const_cast<char*>(argument));
  // The closing null that main also receives. It is left out of the count passed to the parser.
  argv.push_back(nullptr);
  // Taken before the call, because the parser is free to reorder argv and the check below needs
  // the pointers as they were handed over.
  const std::vector<char*> handed = argv;
  const CommandRequest request = parse_command_line(static_cast<int>(c.argv.size()), argv.data());
  EXPECT_EQ(static_cast<int>(request.kind), static_cast<int>(c.kind));
  // The firmware layer frees each word it handed over: none may be lost or doubled.
  std::vector<char*> sorted_handed = handed;
  // Copies are sorted and argv itself is left alone, since the request may still refer to
  // positions in it when the operands are read further down.
  std::vector<char*> sorted_after = argv;
  std::sort(sorted_handed.begin(), sorted_handed.end());
  std::sort(sorted_after.begin(), sorted_after.end());
  // Compares pointers, not text, and ignores their order. A switch moved behind the paths passes;
  // a pointer overwritten by its neighbour fails, because one address is then missing and another
  // appears twice. The closing null takes part as well.
  EXPECT_EQ(sorted_after, sorted_handed);
  // Placed after the pointer check so that usage, help, version and self-test rows are still
  // covered by it.
  if (!has_paths(c.kind)) return;
  EXPECT_EQ(text_or_null(request.archive), text_or_null(c.archive));
  EXPECT_EQ(text_or_null(request.output_directory), text_or_null(c.output_directory));
  std::vector<std::string> operands;
  // Reads exactly operand_count entries and does not depend on a null after the last one.
  for (size_t i = 0; i < request.operand_count; ++i) operands.push_back(request.operands[i]);
  EXPECT_EQ(operands, c.operands);
}

using K = CommandKind;

// Makes one test of each row, for instance App/Dispatch.ParsesOneRequest/create. A row's
// neighbours often show the rule it pins: "-o" and "-q" are usage errors as switches, yet after
// "--" the same words arrive as the directory and an operand.
INSTANTIATE_TEST_SUITE_P(
    App, Dispatch,
    ::testing::Values(
        // The rows of the command table.
        DispatchCase{"version_short", {"tarnel", "-v"}, K::version, nullptr, nullptr, {}},
        DispatchCase{"version_long", {"tarnel", "--version"}, K::version, nullptr, nullptr, {}},
        DispatchCase{"self_test", {"tarnel", "-t"}, K::self_test, nullptr, nullptr, {}},
        DispatchCase{"help_short", {"tarnel", "-h"}, K::help, nullptr, nullptr, {}},
        DispatchCase{"help_long", {"tarnel", "--help"}, K::help, nullptr, nullptr, {}},
        DispatchCase{"create", {"tarnel", "a", "out.7z", "tree"}, K::create, "out.7z", nullptr,
                     {"tree"}},
        DispatchCase{"create_several", {"tarnel", "a", "out.7z", "t1", "t2", "t3"}, K::create,
                     "out.7z", nullptr, {"t1", "t2", "t3"}},
        DispatchCase{"extract_here", {"tarnel", "x", "in.7z"}, K::extract, "in.7z", ".", {}},
        DispatchCase{"extract_into", {"tarnel", "x", "in.7z", "dir"}, K::extract, "in.7z", "dir",
                     {}},
        DispatchCase{"extract_names", {"tarnel", "x", "in.7z", "dir", "a", "b/*.c"}, K::extract,
                     "in.7z", "dir", {"a", "b/*.c"}},
        DispatchCase{"extract_flat", {"tarnel", "e", "in.7z", "dir", "a"}, K::extract_flat,
                     "in.7z", "dir", {"a"}},
        DispatchCase{"test", {"tarnel", "t", "in.7z"}, K::test, "in.7z", nullptr, {}},
        DispatchCase{"test_names", {"tarnel", "t", "in.7z", "a", "b"}, K::test, "in.7z", nullptr,
                     {"a", "b"}},
        DispatchCase{"list", {"tarnel", "l", "in.7z"}, K::list, "in.7z", nullptr, {}},
        DispatchCase{"list_names", {"tarnel", "l", "in.7z", "dir"}, K::list, "in.7z", nullptr,
                     {"dir"}},
        // Switches anywhere after the command word.
        DispatchCase{"output_switch_last", {"tarnel", "x", "in.7z", "-oout2"}, K::extract, "in.7z",
                     "out2", {}},
        DispatchCase{"output_switch_first", {"tarnel", "x", "-oout2", "in.7z", "a"}, K::extract,
                     "in.7z", "out2", {"a"}},
        DispatchCase{"yes_before_archive", {"tarnel", "x", "-y", "a.7z"}, K::extract, "a.7z", ".",
                     {}},
        DispatchCase{"skip_and_times", {"tarnel", "a", "-mtm=off", "o.7z", "-aos", "t"}, K::create,
                     "o.7z", nullptr, {"t"}},
        DispatchCase{"switch_after_command_help", {"tarnel", "x", "a.7z", "--help"}, K::help,
                     nullptr, nullptr, {}},
        DispatchCase{"dash_dash_ends_switches", {"tarnel", "x", "--", "-a.7z", "-o", "-q"},
                     K::extract, "-a.7z", "-o", {"-q"}},
        DispatchCase{"lone_dash_is_a_path", {"tarnel", "l", "-"}, K::list, "-", nullptr, {}},
        // Usage errors.
        DispatchCase{"no_arguments", {"tarnel"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"unknown_switch", {"tarnel", "x", "a.7z", "-q"}, K::usage, nullptr, nullptr,
                     {}},
        DispatchCase{"output_switch_empty", {"tarnel", "x", "a.7z", "-o"}, K::usage, nullptr,
                     nullptr, {}},
        DispatchCase{"output_switch_for_list", {"tarnel", "l", "a.7z", "-od"}, K::usage, nullptr,
                     nullptr, {}},
        DispatchCase{"output_switch_for_create", {"tarnel", "a", "a.7z", "t", "-od"}, K::usage,
                     nullptr, nullptr, {}},
        DispatchCase{"path_like_option", {"tarnel", "l", "-v"}, K::usage, nullptr, nullptr, {}},
        // -v, --version, -h and -t only alone.
        DispatchCase{"version_with_one_more", {"tarnel", "-v", "x"}, K::usage, nullptr, nullptr,
                     {}},
        DispatchCase{"version_with_two_more", {"tarnel", "-v", "a", "b"}, K::usage, nullptr,
                     nullptr, {}},
        DispatchCase{"long_version_with_more", {"tarnel", "--version", "l"}, K::usage, nullptr,
                     nullptr, {}},
        DispatchCase{"help_with_more", {"tarnel", "-h", "x"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"self_test_with_one_more", {"tarnel", "-t", "x"}, K::usage, nullptr, nullptr,
                     {}},
        DispatchCase{"self_test_with_two_more", {"tarnel", "-t", "a", "b"}, K::usage, nullptr,
                     nullptr, {}},
        // A command word with too few paths.
        DispatchCase{"create_one_path", {"tarnel", "a", "out.7z"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"create_alone", {"tarnel", "a"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"list_alone", {"tarnel", "l"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"extract_alone", {"tarnel", "x"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"extract_switches_only", {"tarnel", "x", "-y", "-oout"}, K::usage, nullptr,
                     nullptr, {}},
        DispatchCase{"test_alone", {"tarnel", "t"}, K::usage, nullptr, nullptr, {}},
        // Exact, case-sensitive words.
        DispatchCase{"upper_x", {"tarnel", "X", "in.7z"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"upper_x_two_paths", {"tarnel", "X", "a", "b"}, K::usage, nullptr, nullptr,
                     {}},
        DispatchCase{"upper_a", {"tarnel", "A", "out.7z", "tree"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"upper_l", {"tarnel", "L", "in.7z"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"upper_v", {"tarnel", "-V"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"upper_t", {"tarnel", "-T"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"upper_switch", {"tarnel", "x", "a.7z", "-AOS"}, K::usage, nullptr, nullptr,
                     {}},
        DispatchCase{"word_with_more", {"tarnel", "list", "in.7z"}, K::usage, nullptr, nullptr,
                     {}},
        DispatchCase{"word_with_blank", {"tarnel", "x ", "in.7z"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"empty_word", {"tarnel", ""}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"unknown_word", {"tarnel", "q", "in.7z"}, K::usage, nullptr, nullptr, {}},
        DispatchCase{"dash_dash_v", {"tarnel", "--v"}, K::usage, nullptr, nullptr, {}},
        // Paths are passed on as typed, whatever they look like.
        DispatchCase{"create_paths_like_words", {"tarnel", "a", "x", "l"}, K::create, "x", nullptr,
                     {"l"}},
        // argv[0] is never looked at.
        DispatchCase{"program_name_is_a_word", {"x", "l", "in.7z"}, K::list, "in.7z", nullptr, {}},
        DispatchCase{"program_name_alone", {"-v"}, K::usage, nullptr, nullptr, {}}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) {
      return std::string(info.param.label);
    });

// a's packing switches, anywhere after the command word.
struct SwitchCase {
  // Needs at least four words, since the loop builds its failure text from argv[2] and argv[3].
  std::vector<const char*> argv;
  CommandKind kind;
  // The last -m0 decides: "-m0=lzma2 -m0=lzma" expects false. The method's name is also taken in
  // upper case, unlike the command words.
  bool lzma2_blocks;
  // 0 stands both for no -mmt and for -mmt=on, and 1 for -mmt=off. Otherwise it is the number
  // given: 256 is still taken, while 0 and 257 make the whole request a usage error.
  uint64_t threads;
  // Rows that leave this out expect null, so they also prove that no other switch is mistaken for
  // a volume size.
  const char* volume_switch = nullptr;  // handed on as given, its size read when a runs
};

TEST(AppDispatch, CreateSwitchesChooseThePacking) {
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
      {{"tarnel", "a", "-m0=lzma2", "out.7z", "tree", "more"}, K::create, true, 0},
      {{"tarnel", "a", "--", "-m0=lzma2", "tree"}, K::create, false, 0},  // an archive path
      {{"tarnel", "a", "-v1m", "out.7z", "tree"}, K::create, false, 0, "-v1m"},
      {{"tarnel", "a", "out.7z", "-m0=lzma2", "tree", "-v10k"}, K::create, true, 0, "-v10k"},
      {{"tarnel", "a", "-v", "out.7z", "tree"}, K::usage, false, 0},  // -v alone: no size
  };
  for (const SwitchCase& c : cases) {
    std::vector<char*> argv;
    for (const char* argument : c.argv) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    const std::string line = c.argv[2] + std::string(" ") + c.argv[3];
    const CommandRequest request = parse_command_line(static_cast<int>(c.argv.size()), argv.data());
    EXPECT_EQ(static_cast<int>(request.kind), static_cast<int>(c.kind)) << line;
    // Usage rows end here; their packing fields are fillers that nothing compares.
    if (c.kind != K::create) continue;
    // Fatal because operands[0] is read next. It leaves the whole test, so later rows do not run
    // after such a failure.
    ASSERT_GE(request.operand_count, 1u) << line;
    // Each create row names "tree" first after the archive, wherever its switches stand. In the
    // "--" row "-m0=lzma2" is the archive, which leaves "tree" as the operand there too.
    EXPECT_EQ(text_or_null(request.operands[0]), "tree") << line;
    EXPECT_EQ(request.create.lzma2_blocks, c.lzma2_blocks) << line;
    EXPECT_EQ(request.create.threads, c.threads) << line;
    EXPECT_EQ(text_or_null(request.volume_switch), text_or_null(c.volume_switch)) << line;
  }
}

TEST(AppDispatch, UnknownSwitchIsNamed) {
  std::vector<char*> argv = {const_cast<char*>("tarnel"), const_cast<char*>("x"),
                             const_cast<char*>("a.7z"), const_cast<char*>("-q"), nullptr};
  // The count is 4 although the vector has five entries, as the last is the closing null.
  const CommandRequest request = parse_command_line(4, argv.data());
  // The table above checks just the kind for an unknown switch; this pins the word kept for the
  // message, dash included.
  EXPECT_EQ(text_or_null(request.unknown_switch), "-q");
}

}  // namespace
