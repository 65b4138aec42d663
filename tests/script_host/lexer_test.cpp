#include "lexer.h"

#include <gtest/gtest.h>

#include <vector>

namespace pcsc1c::script {
namespace {

using K = TokenKind;

// Keeps only the kinds, so that a whole token list can be compared in one EXPECT_EQ.
std::vector<TokenKind> Kinds(const std::vector<Token>& tokens) {
  std::vector<TokenKind> kinds;
  for (const Token& t : tokens) kinds.push_back(t.kind);
  return kinds;
}

struct KindsCase {
  const char* text;
  std::vector<TokenKind> kinds;
};

class LexerKinds : public ::testing::TestWithParam<KindsCase> {};

TEST_P(LexerKinds, SplitsIntoTokens) {
  EXPECT_EQ(Kinds(Tokenize(GetParam().text)), GetParam().kinds) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LexerKinds,
    ::testing::Values(
        KindsCase{"", {K::End}}, KindsCase{"  \t\r\n ", {K::End}},
        KindsCase{"// only a comment", {K::End}},
        KindsCase{"x = 1; // tail\ny",
                  {K::Identifier, K::Assign, K::Integer, K::Semicolon, K::Identifier, K::End}},
        KindsCase{"c.Des(a, , -1);",
                  {K::Identifier, K::Dot, K::Identifier, K::LeftParen, K::Identifier, K::Comma,
                   K::Comma, K::Minus, K::Integer, K::RightParen, K::Semicolon, K::End}},
        KindsCase{"New Новый если ТОГДА EndDo КонецЦикла",
                  {K::Keyword, K::Keyword, K::Keyword, K::Keyword, K::Keyword, K::Keyword, K::End}},
        // Built-ins are names, not keywords: a script's own method may
        // stand where they do.
        KindsCase{"Сообщить Message Ждать", {K::Identifier, K::Identifier, K::Identifier, K::End}},
        KindsCase{"a+b-c*d/e%f",
                  {K::Identifier, K::Plus, K::Identifier, K::Minus, K::Identifier, K::Star,
                   K::Identifier, K::Slash, K::Identifier, K::Percent, K::Identifier, K::End}},
        KindsCase{"< <= > >= <> = ?(",
                  {K::Less, K::LessEqual, K::Greater, K::GreaterEqual, K::NotEqual, K::Assign,
                   K::Question, K::LeftParen, K::End}},
        KindsCase{"1.5 2147483648 2147483649 0.25",
                  {K::Number, K::Integer, K::Number, K::Number, K::End}},
        KindsCase{"Newer НовыйОбъект _x1 Шифрование2Des",
                  {K::Identifier, K::Identifier, K::Identifier, K::Identifier, K::End}},
        KindsCase{"\xEF\xBB\xBFx", {K::Identifier, K::End}},  // byte order mark
        KindsCase{"\"a // not a comment\"", {K::String, K::End}},
        KindsCase{"м[0] '20240115' &НаКлиенте",
                  {K::Identifier, K::LeftBracket, K::Integer, K::RightBracket, K::Date,
                   K::Annotation, K::End}},
        // Of #Если only the client's branch is read; directives leave no token.
        KindsCase{
            "#Область О\nx\n#Если Сервер Тогда\n\" y ( ]\n#Иначе\nz\n#КонецЕсли\n#КонецОбласти",
            {K::Identifier, K::Identifier, K::End}},
        KindsCase{"#If Not Server Then\nx\n#ElsIf Client Then\ny\n#EndIf",
                  {K::Identifier, K::End}}));

TEST(Lexer, KeepsSpellingAndNamesKeywords) {
  // The keyword field is the same for both languages and any letter case, while text keeps the
  // word as the script spelled it.
  const auto tokens = Tokenize("ШифрованиеDes исключение NEW иначеесли");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].text, u"ШифрованиеDes");
  EXPECT_EQ(tokens[1].keyword, Keyword::Except);
  EXPECT_EQ(tokens[1].text, u"исключение");
  EXPECT_EQ(tokens[2].keyword, Keyword::New);
  EXPECT_EQ(tokens[3].keyword, Keyword::ElsIf);
}

struct StringCase {
  const char* text;
  std::u16string value;
};

class LexerStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(LexerStrings, ReadsTheLiteralValue) {
  const auto tokens = Tokenize(GetParam().text);
  ASSERT_EQ(tokens.size(), 2u) << GetParam().text;
  ASSERT_EQ(tokens[0].kind, K::String);
  EXPECT_EQ(tokens[0].text, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, LexerStrings,
                         ::testing::Values(StringCase{"\"\"", u""}, StringCase{"\"abc\"", u"abc"},
                                           StringCase{"\"say \"\"hi\"\"\"", u"say \"hi\""},
                                           StringCase{"\"\"\"\"", u"\""},
                                           StringCase{"\"Привет, мир\"", u"Привет, мир"},
                                           StringCase{"\"\xF0\x9F\x98\x80\"", u"\U0001F600"},
                                           // Lines go on after '|'; comments may stand between.
                                           StringCase{"\"a\n  |b\r\n|c\"", u"a\nb\nc"},
                                           StringCase{"\"a\n// note\n\t|b\"", u"a\nb"}));

struct DateCase {
  const char* text;
  std::int64_t seconds;  // since 0001-01-01
};

class LexerDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(LexerDates, ReadsTheSecondsSinceTheFirstDay) {
  const auto tokens = Tokenize(GetParam().text);
  ASSERT_EQ(tokens[0].kind, K::Date) << GetParam().text;
  EXPECT_EQ(tokens[0].seconds, GetParam().seconds) << GetParam().text;
}

// 2024-01-15 is day 738899 counted from 0001-01-01.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerDates,
    ::testing::Values(DateCase{"'00010101'", 0}, DateCase{"'00000000'", 0},
                      DateCase{"'00010102'", 86400}, DateCase{"'20240115'", 738899LL * 86400},
                      DateCase{"'20240115120000'", 738899LL * 86400 + 43200},
                      DateCase{"'2024.01.15 12:00:01'", 738899LL * 86400 + 43201}));

struct IntegerCase {
  const char* text;
  // Unsigned, because 2147483648 does not fit in a signed field of the same width.
  std::uint32_t magnitude;
};

class LexerIntegers : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(LexerIntegers, ReadsTheMagnitude) {
  const auto tokens = Tokenize(GetParam().text);
  ASSERT_EQ(tokens[0].kind, K::Integer);
  EXPECT_EQ(tokens[0].magnitude, GetParam().magnitude);
}

INSTANTIATE_TEST_SUITE_P(Cases, LexerIntegers,
                         ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"007", 7},
                                           IntegerCase{"2147483647", 2147483647u},
                                           IntegerCase{"2147483648", 2147483648u}));

struct NumberCase {
  const char* text;
  std::string value;  // as the decimal prints it: exactly what was written
};

class LexerNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LexerNumbers, ReadsDecimalLiterals) {
  const auto tokens = Tokenize(GetParam().text);
  ASSERT_EQ(tokens.size(), 2u) << GetParam().text;
  EXPECT_EQ(tokens[0].number.ToText(), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, LexerNumbers,
                         ::testing::Values(NumberCase{"1.5", "1.5"}, NumberCase{"0.125", "0.125"},
                                           NumberCase{"2147483649", "2147483649"},
                                           NumberCase{"999999999999999", "999999999999999"},
                                           NumberCase{"000000000000000001", "1"},
                                           // No binary rounding, and no digit lost past 15.
                                           NumberCase{"0.1", "0.1"},
                                           NumberCase{"1234.56", "1234.56"},
                                           NumberCase{"12345678901234567890.123456789",
                                                      "12345678901234567890.123456789"},
                                           NumberCase{"2.50", "2.5"}));

TEST(Lexer, CountsColumnsInCharactersNotBytes) {
  // "Сообщить" is eight characters but sixteen bytes; the emoji is one
  // character made of a surrogate pair.
  const auto tokens = Tokenize("Сообщить(\"\xF0\x9F\x98\x80\");\n  x");
  // The quotes take a column each, so the string covers columns 10 to 12 and the closing
  // parenthesis falls on 13. The line break starts the count again at 1, which puts x, after two
  // spaces, at 3.
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[1].where, (Position{1, 9}));   // (
  EXPECT_EQ(tokens[3].where, (Position{1, 13}));  // )
  EXPECT_EQ(tokens[5].where, (Position{2, 3}));   // x
}

TEST(Lexer, CountsLinesForEveryLineBreakStyle) {
  const auto tokens = Tokenize("a\r\nb\rc\nd");
  ASSERT_EQ(tokens.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tokens[static_cast<std::size_t>(i)].where, (Position{i + 1, 1}));
  }
}

}  // namespace
}  // namespace pcsc1c::script
