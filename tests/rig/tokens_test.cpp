/*
 * Checks that a line of text is cut into the expected words, and that words joined into a line
 * come back unchanged when that line is cut again.
 */
#include "rig/tokens.h"

#include <gtest/gtest.h>

namespace pcsc1c::rig {
namespace {

using Words = std::vector<std::string>;

TEST(SplitWords, GroupsQuotesAndStopsAtComments) {
  struct Case {
    const char* line;
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"status", {"status"}},
      {"  remove   3 ", {"remove", "3"}},
      {R"(insert "ACS ACR38U-CCID 00 00" generic)", {"insert", "ACS ACR38U-CCID 00 00", "generic"}},
      {R"(card 0 generic atr="3B 8A 80")", {"card", "0", "generic", "atr=3B 8A 80"}},
      {R"(reader "say \"hi\" \\ ok")", {"reader", R"(say "hi" \ ok)"}},
      {R"(x "" y)", {"x", "", "y"}},
      {"reader \"A\" # the first one", {"reader", "A"}},
      {"# all comment", {}},
      {"uid=04#notacomment", {"uid=04#notacomment"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWords(c.line), c.words) << c.line;
}

TEST(SplitWords, RejectsAnOpenQuote) {
  EXPECT_THROW(SplitWords(R"(reader "ACS)"), SyntaxError);
  // The backslash escapes the final quote, which becomes part of the word, so the word is still
  // open when the line ends.
  EXPECT_THROW(SplitWords(R"(reader "ACS\")"), SyntaxError);
}

TEST(JoinWords, RoundTripsThroughSplitWords) {
  // The second row holds words that plain spacing could not carry: an empty one, a leading #, a
  // tab, and a quote and backslash.
  const Words cases[] = {
      {"insert", "ACS ACR38U-CCID 00 00", "generic", "uid=04A1"},
      {"x", "", R"(q"uote)", R"(back\slash)", "#hash", "tab\there"},
  };
  for (const auto& words : cases)
    EXPECT_EQ(SplitWords(JoinWords(words)), words) << JoinWords(words);
  EXPECT_EQ(JoinWords({"remove", "3"}), "remove 3");
}

}  // namespace
}  // namespace pcsc1c::rig
