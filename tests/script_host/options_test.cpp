/*
 * Runs ParseOptions on short command lines and checks which alternative of ParsedOptions comes
 * back: Options, DescribeRequest, ShowHelp or UsageError. Lines reach the parser through
 * ParseArgs, which adds the program name, and std::get_if or holds_alternative then tells the
 * outcomes apart. Accepted and refused lines sit in tables, so a new rule usually needs just a new
 * row.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

namespace pcsc1c::script {
namespace {

// Takes the vector by value, so the program name goes into a copy and the table row stays as
// written. An empty list still gives a count of 1, as a real start without arguments does.
ParsedOptions ParseArgs(std::vector<const char*> args) {
  args.insert(args.begin(), "pcsc1c");
  return ParseOptions(static_cast<int>(args.size()), args.data());
}

struct GoodCase {
  std::vector<const char*> args;
  bool trace;
  bool keepGoing;
  std::string module;
  Options::Input input;
  std::string script;
};

class GoodOptions : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodOptions, AreRead) {
  const ParsedOptions parsed = ParseArgs(GetParam().args);
  const Options* options = std::get_if<Options>(&parsed);
  // Stops the test here when the line was refused, since the checks below read through the
  // pointer.
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->trace, GetParam().trace);
  EXPECT_EQ(options->keepGoing, GetParam().keepGoing);
  EXPECT_EQ(options->module, GetParam().module);
  EXPECT_EQ(options->input, GetParam().input);
  EXPECT_EQ(options->script, GetParam().script);
}

using In = Options::Input;

// The rows fix where option reading ends: -e takes the next argument as script text even if it is
// --trace, and after -- the name -odd.1c is a file. Options may follow the script, and a lone -
// selects standard input and leaves script empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodOptions,
    ::testing::Values(GoodCase{{"a.1c"}, false, false, "", In::File, "a.1c"},
                      GoodCase{
                          {"--trace", "--keep-going", "a.1c"}, true, true, "", In::File, "a.1c"},
                      GoodCase{{"a.1c", "--trace"}, true, false, "", In::File, "a.1c"},
                      GoodCase{{"--module", "/m.so", "-e", "Message(1);"},
                               false,
                               false,
                               "/m.so",
                               In::Text,
                               "Message(1);"},
                      GoodCase{{"--module=/m.so", "-"}, false, false, "/m.so", In::Stdin, ""},
                      GoodCase{{"-e", "--trace"}, false, false, "", In::Text, "--trace"},
                      GoodCase{{"--", "-odd.1c"}, false, false, "", In::File, "-odd.1c"}));

struct BadCase {
  std::vector<const char*> args;
  std::string message;
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefused) {
  const ParsedOptions parsed = ParseArgs(GetParam().args);
  const UsageError* error = std::get_if<UsageError>(&parsed);
  ASSERT_NE(error, nullptr);
  // A fragment is enough to match, so the full wording may change around it; on failure the real
  // message is printed.
  EXPECT_NE(error->message.find(GetParam().message), std::string::npos) << error->message;
}

// An empty value counts as missing: --module= is refused like --module at the end of the line. A
// script given with -e and one given as - are two scripts.
INSTANTIATE_TEST_SUITE_P(Cases, BadOptions,
                         ::testing::Values(BadCase{{}, "no script"},
                                           BadCase{{"--trace"}, "no script"},
                                           BadCase{{"a.1c", "b.1c"}, "more than one"},
                                           BadCase{{"-e", "x", "-"}, "more than one"},
                                           BadCase{{"-e"}, "-e needs"},
                                           BadCase{{"a.1c", "--module"}, "--module needs"},
                                           BadCase{{"--module=", "a.1c"}, "--module needs"},
                                           BadCase{{"--frobnicate", "a.1c"}, "unknown option"}));

// --native is off unless asked for, and then goes with the other options.
TEST(Options, NativeIsChosenOnlyWhenAsked) {
  struct Case {
    std::vector<const char*> args;
    bool native;
  };
  // In the last row -- turns --native into a file name, so the flag stays false.
  const Case cases[] = {{{"a.1c"}, false},
                        {{"--native", "a.1c"}, true},
                        {{"--trace", "--native", "--module", "/m.so", "a.1c"}, true},
                        {{"--", "--native"}, false}};
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseArgs(c.args);
    const Options* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->native, c.native) << c.args.front();
  }
  EXPECT_NE(std::string(UsageText()).find("--native"), std::string::npos);
}

TEST(Options, DescribeTakesAnOptionalProgIdAndNoScript) {
  struct Case {
    std::vector<const char*> args;
    std::string module;
    std::string progId;
  };
  // The name is optional, so --describe followed by --module m.so must leave progId empty and not
  // take the option for a name.
  const Case cases[] = {
      {{"--describe"}, "", ""},
      {{"--describe", "AddIn.Crypto"}, "", "AddIn.Crypto"},
      {{"--module", "m.so", "--describe", "AddIn.PCSCInfo.1"}, "m.so", "AddIn.PCSCInfo.1"},
      {{"--describe", "--module", "m.so"}, "m.so", ""},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseArgs(c.args);
    const auto* describe = std::get_if<DescribeRequest>(&parsed);
    ASSERT_NE(describe, nullptr) << c.args.size();
    EXPECT_EQ(describe->module, c.module);
    EXPECT_EQ(describe->progId, c.progId);
  }
  EXPECT_TRUE(
      std::holds_alternative<UsageError>(ParseArgs({"--describe", "AddIn.Crypto", "a.1c"})));
  // The order does not matter: a script before --describe is refused as well.
  EXPECT_TRUE(std::holds_alternative<UsageError>(ParseArgs({"a.1c", "--describe"})));
}

TEST(Options, HelpWinsOverEverythingElse) {
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(ParseArgs({"--help"})));
  // Help is chosen even when a script has already been read.
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(ParseArgs({"a.1c", "-h"})));
}

}  // namespace
}  // namespace pcsc1c::script
