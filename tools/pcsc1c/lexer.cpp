/*
 * Converts the script to UTF-16 and cuts it into tokens in one forward pass. Run skips space and
 * comments, then picks a reader from the next character: a letter starts a word, a digit a number,
 * a quote a string, and the rest goes to Punctuation. Each reader fills the token, and Advance
 * moves the shared index and position together, so error positions stay in step with the text. The
 * first text that fits no token ends the pass with a SyntaxError.
 */
#include "lexer.h"

#include <cstdlib>

#include "common/utf.h"

namespace pcsc1c::script {

namespace {

constexpr std::uint64_t kMaxMagnitude = 2147483648u;
// More digits than a double keeps exactly: refused rather than rounded.
constexpr std::size_t kMaxDigits = 15;

bool IsSpace(char16_t c) {
  // The byte order mark counts as space, so files saved by Windows editors
  // read like any other.
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v' ||
         c == 0x00A0 || c == 0xFEFF;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Apart from the ranges refused below, every code unit from U+00C0 up counts as a letter, so
// Cyrillic names pass without a table.
bool IsWordStart(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;  // Latin-1 signs
  if (c >= 0x2000 && c <= 0x206F) return false;          // general punctuation
  if (c >= 0x3000 && c <= 0x303F) return false;          // CJK punctuation
  if (c >= 0xD800 && c <= 0xDFFF) return false;          // outside the BMP
  if (c == 0xFEFF || c == 0xFFFD) return false;          // BOM, broken UTF-8
  return true;
}

// Digits are allowed only after the first character: x1 is one word, while 1x goes to ReadInteger
// and is refused there.
bool IsWordPart(char16_t c) { return IsWordStart(c) || IsDigit(c); }

class Lexer {
 public:
  explicit Lexer(std::u16string text) : text_(std::move(text)) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    for (;;) {
      SkipSpaceAndComments();
      Token token;
      // Taken after the skipping, so errors point at the token's first character and not at the
      // space before it.
      token.where = pos_;
      if (AtEnd()) {
        token.kind = TokenKind::End;
        tokens.push_back(std::move(token));
        return tokens;
      }
      const char16_t c = Peek();
      if (IsWordStart(c)) {
        ReadWord(token);
      } else if (IsDigit(c)) {
        ReadInteger(token);
      } else if (c == u'"') {
        ReadString(token);
      } else {
        token.kind = Punctuation(c);
        // For a two-character operator Punctuation has already moved onto the second character, so
        // this one step finishes both cases.
        Advance();
      }
      tokens.push_back(std::move(token));
    }
  }

 private:
  bool AtEnd() const { return index_ >= text_.size(); }
  // Past the end this gives a null character, so lookahead needs no bounds check. A null character
  // in the script looks the same, which is why the loops ask AtEnd as well.
  char16_t Peek(std::size_t ahead = 0) const {
    return index_ + ahead < text_.size() ? text_[index_ + ahead] : u'\0';
  }

  void Advance() {
    const char16_t c = text_[index_++];
    // The index has already moved, so Peek sees the character after c. In a CR LF pair the CR only
    // moves the column and the LF starts the new line, so the pair counts as one line break; a
    // lone CR counts as one too.
    if (c == u'\n' || (c == u'\r' && Peek() != u'\n')) {
      ++pos_.line;
      pos_.column = 1;
    } else if (!(c >= 0xD800 && c <= 0xDBFF)) {
      // The high half of a surrogate pair does not move the column; its
      // low half does, so the pair counts once.
      ++pos_.column;
    }
  }

  void SkipSpaceAndComments() {
    while (!AtEnd()) {
      if (IsSpace(Peek())) {
        Advance();
      } else if (Peek() == u'/' && Peek(1) == u'/') {
        while (!AtEnd() && Peek() != u'\n' && Peek() != u'\r') Advance();
      } else {
        return;
      }
    }
  }

  void ReadWord(Token& token) {
    while (!AtEnd() && IsWordPart(Peek())) {
      token.text.push_back(Peek());
      Advance();
    }
    if (auto keyword = FindKeyword(token.text)) {
      token.kind = TokenKind::Keyword;
      token.keyword = *keyword;
    } else {
      token.kind = TokenKind::Identifier;
    }
  }

  void ReadInteger(Token& token) {
    std::string digits;
    std::size_t significant = 0;
    auto readDigits = [&] {
      while (!AtEnd() && IsDigit(Peek())) {
        // Leading zeros do not count, before or after the point: 0.0012 has two significant
        // digits. Once a nonzero digit is seen, later zeros count, so 1.50 has three.
        if (Peek() != u'0' || significant != 0) ++significant;
        digits.push_back(static_cast<char>(Peek()));
        Advance();
      }
    };
    readDigits();
    bool fraction = false;
    if (Peek() == u'.' && IsDigit(Peek(1))) {
      fraction = true;
      digits.push_back('.');
      Advance();
      readDigits();
    }
    if (!AtEnd() && (IsWordStart(Peek()) || Peek() == u'.')) {
      // "12abc" or "1.": neither a name nor a number.
      throw SyntaxError(pos_, "unexpected character after number");
    }
    if (significant > kMaxDigits) throw SyntaxError(token.where, "number literal out of range");
    const double value = std::strtod(digits.c_str(), nullptr);
    // At most 15 significant digits get here, so a whole value is exact in a double and the cast
    // loses nothing. 2147483648 still becomes an Integer token, 2147483649 a Number.
    if (!fraction && value <= static_cast<double>(kMaxMagnitude)) {
      token.kind = TokenKind::Integer;
      token.magnitude = static_cast<std::uint32_t>(value);
    } else {
      token.kind = TokenKind::Number;
    }
    token.number = value;
  }

  void ReadString(Token& token) {
    token.kind = TokenKind::String;
    Advance();  // opening quote
    for (;;) {
      if (AtEnd() || Peek() == u'\n' || Peek() == u'\r') {
        throw SyntaxError(token.where, "unterminated string literal");
      }
      const char16_t c = Peek();
      Advance();
      if (c == u'"') {
        // A second quote right after the first stands for one quote in the value: from "a""b" the
        // token gets a"b. Any other character, or the end of the text, closes the string.
        if (Peek() != u'"') return;
        Advance();
      }
      token.text.push_back(c);
    }
  }

  TokenKind Punctuation(char16_t c) {
    switch (c) {
      case u'=': return TokenKind::Assign;
      case u'.': return TokenKind::Dot;
      case u'(': return TokenKind::LeftParen;
      case u')': return TokenKind::RightParen;
      case u',': return TokenKind::Comma;
      case u';': return TokenKind::Semicolon;
      case u'-': return TokenKind::Minus;
      case u'+': return TokenKind::Plus;
      case u'*': return TokenKind::Star;
      case u'/': return TokenKind::Slash;
      case u'%': return TokenKind::Percent;
      case u'?': return TokenKind::Question;
      case u'<':
        // Here c is still the current character, so Peek(1) is the one after it. The operators <=
        // and <> share this test and are told apart after the step.
        if (Peek(1) == u'=' || Peek(1) == u'>') {
          Advance();
          return Peek() == u'=' ? TokenKind::LessEqual : TokenKind::NotEqual;
        }
        return TokenKind::Less;
      case u'>':
        if (Peek(1) == u'=') {
          Advance();
          return TokenKind::GreaterEqual;
        }
        return TokenKind::Greater;
      default: break;
    }
    std::u16string shown;
    // A character outside the BMP takes two code units, and both are needed to show it in the
    // message.
    if (c >= 0xD800 && c <= 0xDBFF) {
      shown = text_.substr(index_, 2);
    } else {
      shown.assign(1, c);
    }
    throw SyntaxError(pos_, "unexpected character '" + Utf16ToUtf8(shown) + "'");
  }

  std::u16string text_;
  std::size_t index_ = 0;
  Position pos_;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view utf8) { return Lexer(Utf8ToUtf16(utf8)).Run(); }

std::string Describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::Identifier:
    case TokenKind::Keyword: return "'" + Utf16ToUtf8(token.text) + "'";
    case TokenKind::String: return "string literal";
    case TokenKind::Integer: return "number " + std::to_string(token.magnitude);
    case TokenKind::Assign: return "'='";
    case TokenKind::Dot: return "'.'";
    case TokenKind::LeftParen: return "'('";
    case TokenKind::RightParen: return "')'";
    case TokenKind::Comma: return "','";
    case TokenKind::Semicolon: return "';'";
    case TokenKind::Number: return "number " + std::to_string(token.number);
    case TokenKind::Minus: return "'-'";
    case TokenKind::Plus: return "'+'";
    case TokenKind::Star: return "'*'";
    case TokenKind::Slash: return "'/'";
    case TokenKind::Percent: return "'%'";
    case TokenKind::Less: return "'<'";
    case TokenKind::LessEqual: return "'<='";
    case TokenKind::Greater: return "'>'";
    case TokenKind::GreaterEqual: return "'>='";
    case TokenKind::NotEqual: return "'<>'";
    case TokenKind::Question: return "'?'";
    case TokenKind::End: return "end of script";
  }
  return "token";
}

}  // namespace pcsc1c::script
