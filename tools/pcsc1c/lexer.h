#pragma once
// Splits script text into tokens. Scripts arrive as UTF-8; tokens carry
// host (UTF-16) text so names and literals reach components unchanged.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decimal.h"
#include "names.h"

namespace pcsc1c::script {

// Line and column count from 1; a column is one character, however many
// bytes it took in the file.
struct Position {
  int line = 1;
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(Position where, const std::string& what) : std::runtime_error(what), where_(where) {}
  Position where() const { return where_; }

 private:
  Position where_;
};

enum class TokenKind {
  Identifier,
  Keyword,
  String,
  Integer,       // digits only, up to 2^31
  Number,        // with a fraction, or larger
  Assign,        // =: assignment or comparison, by where it stands
  Dot,           // .
  LeftParen,     // (
  RightParen,    // )
  Comma,         // ,
  Semicolon,     // ;
  Minus,         // -
  Plus,          // +
  Star,          // *
  Slash,         // /
  Percent,       // %
  Less,          // <
  LessEqual,     // <=
  Greater,       // >
  GreaterEqual,  // >=
  NotEqual,      // <>
  Question,      // ?
  LeftBracket,   // [
  RightBracket,  // ]
  Date,          // '20240115120000'
  Annotation,    // &НаКлиенте: the name after the ampersand
  End,
};

struct Token {
  TokenKind kind = TokenKind::End;
  Position where;
  // Identifier and keyword spelling as written; a string's value with
  // doubled quotes already collapsed.
  std::u16string text;
  Keyword keyword = Keyword::New;  // Keyword tokens only
  // Integer tokens: the literal without sign. Never above 2^31, so the
  // parser can still apply a leading minus to the most negative value.
  std::uint32_t magnitude = 0;
  Decimal number;            // Integer and Number tokens: the value
  std::int64_t seconds = 0;  // Date tokens: seconds since 0001-01-01
};

// The whole script at once; the last token is always End. Preprocessor
// lines go no further than here: #Область and #КонецОбласти are dropped,
// and of #Если … #КонецЕсли only the branch a client would compile is
// read. Throws SyntaxError for text that is not a token.
std::vector<Token> Tokenize(std::string_view utf8);

// How a token is named in syntax errors.
std::string Describe(const Token& token);

}  // namespace pcsc1c::script
