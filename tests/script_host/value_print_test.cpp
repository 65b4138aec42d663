/*
 * Checks how the host turns values, result codes and errors into text, using tables of inputs with
 * their exact expected strings. Each value is printed in two forms, one for messages and one for
 * the trace, and both are checked from the same row. Codes are checked as hexadecimal and by name,
 * and error lines as the whole composed text.
 */
#include "value_print.h"

#include <gtest/gtest.h>

#include <limits>

#include "trace.h"

namespace pcsc1c::script {
namespace {

// The same value with its two renderings: plain text for a message, and a literal for the trace
// that keeps the kinds apart.
struct PrintCase {
  HostValue value;
  std::string message;
  std::string trace;
};

class ValuePrinting : public ::testing::TestWithParam<PrintCase> {};

TEST_P(ValuePrinting, ShowsEachKindAsTheHostDoes) {
  EXPECT_EQ(MessageText(GetParam().value), GetParam().message);
  EXPECT_EQ(TraceLiteral(GetParam().value), GetParam().trace);
}

// An empty value and an empty string look alike in a message, but the trace shows empty for one
// and a pair of quotes for the other. Quotes inside a text are doubled in the trace only. Doubles
// drop a needless fraction, so -3.0 prints as -3, and 1.0 / 3.0 prints with 16 digits. The
// smallest 32-bit integer is included because its magnitude does not fit a positive one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValuePrinting,
    ::testing::Values(
        PrintCase{HostValue(), "", "empty"}, PrintCase{HostValue(std::int32_t{42}), "42", "42"},
        PrintCase{HostValue(std::int32_t{-7}), "-7", "-7"},
        PrintCase{HostValue(std::numeric_limits<std::int32_t>::min()), "-2147483648",
                  "-2147483648"},
        PrintCase{HostValue(u"say \"hi\""), "say \"hi\"", "\"say \"\"hi\"\"\""},
        PrintCase{HostValue(u"Привет"), "Привет", "\"Привет\""},
        PrintCase{HostValue(u""), "", "\"\""}, PrintCase{HostValue(0.1), "0.1", "0.1"},
        PrintCase{HostValue(2.5), "2.5", "2.5"}, PrintCase{HostValue(-3.0), "-3", "-3"},
        PrintCase{HostValue(1e21), "1e+21", "1e+21"},
        PrintCase{HostValue(1.0 / 3.0), "0.3333333333333333", "0.3333333333333333"}));

TEST(ValuePrinting, ListsArguments) {
  // Mixes a text, an empty value and a number, so the list must use each element's own trace form:
  // quoted, the word empty, and bare digits.
  const HostValue values[] = {HostValue(u"a"), HostValue(), HostValue(std::int32_t{-1})};
  EXPECT_EQ(TraceLiteral(std::span<const HostValue>(values)), "[\"a\", empty, -1]");
  // An empty span still prints its brackets.
  EXPECT_EQ(TraceLiteral(std::span<const HostValue>()), "[]");
}

struct CodeCase {
  // Unsigned, so that codes with the top bit set can be written as plain literals; ToHResult
  // converts them in the test.
  std::uint32_t code;
  std::string hex;
  std::string name;
};

class CodePrinting : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodePrinting, UsesEightUpperCaseDigitsAndKnownNames) {
  const HRESULT code = ToHResult(GetParam().code);
  EXPECT_EQ(HexCode(code), GetParam().hex);
  EXPECT_EQ(HResultName(code), GetParam().name);
}

// A code without a known name falls back to its hexadecimal form, as 0x8010002E does. Short codes
// are padded and letters raised to upper case: 0xabcdef gives 0x00ABCDEF.
INSTANTIATE_TEST_SUITE_P(Cases, CodePrinting,
                         ::testing::Values(CodeCase{0, "0x00000000", "S_OK"},
                                           CodeCase{1, "0x00000001", "S_FALSE"},
                                           CodeCase{0x80004005, "0x80004005", "E_FAIL"},
                                           CodeCase{0x80020006, "0x80020006", "DISP_E_UNKNOWNNAME"},
                                           CodeCase{0x8010002E, "0x8010002E", "0x8010002E"},
                                           CodeCase{0xabcdef, "0x00ABCDEF", "0x00ABCDEF"}));

struct ErrorLineCase {
  std::u16string description;
  std::u16string source;
  // Unlike the script runs, these rows give the code directly, so even 0 can be formatted as part
  // of an error line.
  std::uint32_t code;
  std::string line;
};

class ErrorLines : public ::testing::TestWithParam<ErrorLineCase> {};

TEST_P(ErrorLines, TrimOnlyTheTrailingLineBreak) {
  const auto& c = GetParam();
  EXPECT_EQ(ErrorLine(c.description, c.source, ToHResult(c.code)), c.line);
}

// The first two rows differ only in a trailing CR LF and must give the same line. In
// "two\nlines\n" the inner break stays and only the last one goes. The last row checks that
// Cyrillic UTF-16 text comes out as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorLines,
    ::testing::Values(ErrorLineCase{u"Invalid parameter", u"Hex2Bin", 0x80004005,
                                    "Error: Invalid parameter [Hex2Bin] (0x80004005)"},
                      ErrorLineCase{u"Invalid parameter\r\n", u"Hex2Bin", 0x80004005,
                                    "Error: Invalid parameter [Hex2Bin] (0x80004005)"},
                      ErrorLineCase{u"two\nlines\n", u"X", 0, "Error: two\nlines [X] (0x00000000)"},
                      ErrorLineCase{u"Нет карты", u"PCSCCard", 0x8010000C,
                                    "Error: Нет карты [PCSCCard] (0x8010000C)"}));

}  // namespace
}  // namespace pcsc1c::script
