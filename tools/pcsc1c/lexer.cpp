#include "lexer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "calendar.h"
#include "common/utf.h"
#include "host_locale.h"

namespace pcsc1c::script {

namespace {

constexpr std::uint64_t kMaxMagnitude = 2147483648u;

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

bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

struct Spelling {
  std::u16string_view russian;
  std::u16string_view english;
  bool Names(std::u16string_view word) const {
    const std::u16string folded = FoldCase(word);
    return folded == FoldCase(russian) || folded == FoldCase(english);
  }
};

// What #Если may ask, and how a client answers: the host runs the module
// where a thin client would.
struct Symbol {
  Spelling name;
  bool client;
};
constexpr std::array<Symbol, 13> kSymbols{{
    {{u"Клиент", u"Client"}, true},
    {{u"НаКлиенте", u"AtClient"}, true},
    {{u"ТонкийКлиент", u"ThinClient"}, true},
    {{u"Сервер", u"Server"}, false},
    {{u"НаСервере", u"AtServer"}, false},
    {{u"ВебКлиент", u"WebClient"}, false},
    {{u"ВнешнееСоединение", u"ExternalConnection"}, false},
    {{u"ТолстыйКлиентОбычноеПриложение", u"ThickClientOrdinaryApplication"}, false},
    {{u"ТолстыйКлиентУправляемоеПриложение", u"ThickClientManagedApplication"}, false},
    {{u"МобильноеПриложениеКлиент", u"MobileAppClient"}, false},
    {{u"МобильноеПриложениеСервер", u"MobileAppServer"}, false},
    {{u"МобильныйКлиент", u"MobileClient"}, false},
    {{u"МобильныйАвтономныйСервер", u"MobileStandaloneServer"}, false},
}};

constexpr Spelling kRegion{u"Область", u"Region"};
constexpr Spelling kEndRegion{u"КонецОбласти", u"EndRegion"};
constexpr Spelling kIf{u"Если", u"If"};
constexpr Spelling kElsIf{u"ИначеЕсли", u"ElsIf"};
constexpr Spelling kElse{u"Иначе", u"Else"};
constexpr Spelling kEndIf{u"КонецЕсли", u"EndIf"};
constexpr Spelling kThen{u"Тогда", u"Then"};
constexpr Spelling kAnd{u"И", u"And"};
constexpr Spelling kOr{u"ИЛИ", u"Or"};
constexpr Spelling kNot{u"НЕ", u"Not"};

// One #Если … #КонецЕсли being read.
struct Conditional {
  Position where;
  bool outerActive;  // the code around it is read
  bool taken;        // one of its branches was
  bool active;       // the branch now going on is read
  bool sawElse;
};

// The words and brackets of a #Если condition, evaluated as a client would.
class Condition {
 public:
  Condition(std::vector<std::u16string> words, Position where)
      : words_(std::move(words)), where_(where) {}

  bool Evaluate() {
    const bool value = Or();
    if (next_ != words_.size()) Fail();
    return value;
  }

 private:
  bool Or() {
    bool value = And();
    while (At(kOr)) {
      ++next_;
      value = And() || value;
    }
    return value;
  }
  bool And() {
    bool value = Not();
    while (At(kAnd)) {
      ++next_;
      value = Not() && value;
    }
    return value;
  }
  bool Not() {
    if (At(kNot)) {
      ++next_;
      return !Not();
    }
    if (next_ < words_.size() && words_[next_] == u"(") {
      ++next_;
      const bool value = Or();
      if (next_ >= words_.size() || words_[next_] != u")") Fail();
      ++next_;
      return value;
    }
    if (next_ >= words_.size()) Fail();
    for (const Symbol& symbol : kSymbols) {
      if (symbol.name.Names(words_[next_])) {
        ++next_;
        return symbol.client;
      }
    }
    throw SyntaxError(where_,
                      Said("unknown preprocessor symbol ", "неизвестный символ препроцессора ") +
                          Utf16ToUtf8(words_[next_]));
  }
  bool At(const Spelling& word) const { return next_ < words_.size() && word.Names(words_[next_]); }
  [[noreturn]] void Fail() const {
    throw SyntaxError(where_,
                      Said("malformed preprocessor condition", "неверное условие препроцессора"));
  }

  std::vector<std::u16string> words_;
  std::size_t next_ = 0;
  Position where_;
};

class Lexer {
 public:
  explicit Lexer(std::u16string text) : text_(std::move(text)) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    for (;;) {
      SkipSpaceAndComments();
      if (!AtEnd() && Peek() == u'#' && pos_.line > lastLine_) {
        Directive();
        continue;
      }
      Token token;
      token.where = pos_;
      if (AtEnd()) {
        if (!conditionals_.empty()) {
          throw SyntaxError(conditionals_.back().where,
                            Said("#If without #EndIf", "#Если без #КонецЕсли"));
        }
        if (!regions_.empty()) {
          throw SyntaxError(regions_.back(),
                            Said("#Region without #EndRegion", "#Область без #КонецОбласти"));
        }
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
      } else if (c == u'\'') {
        ReadDate(token);
      } else if (c == u'&') {
        Advance();
        if (AtEnd() || !IsWordStart(Peek())) {
          throw SyntaxError(token.where, Said("expected an annotation name after '&'",
                                              "ожидается имя аннотации после '&'"));
        }
        ReadWord(token);
        token.kind = TokenKind::Annotation;
      } else if (c == u'~') {
        throw SyntaxError(token.where, NotSupported(Said("labels and Goto", "метки и Перейти")));
      } else {
        token.kind = Punctuation(c);
        Advance();
      }
      lastLine_ = pos_.line;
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
        SkipLine();
      } else if (!Active() && !(Peek() == u'#' && pos_.line > lastLine_)) {
        // A branch a client does not compile: only its directives count.
        SkipLine();
      } else {
        return;
      }
    }
  }

  void SkipLine() {
    while (!AtEnd() && !IsLineBreak(Peek())) Advance();
  }

  bool Active() const { return conditionals_.empty() || conditionals_.back().active; }

  // From '#' to the end of its line.
  void Directive() {
    const Position where = pos_;
    Advance();
    std::u16string line;
    while (!AtEnd() && !IsLineBreak(Peek())) {
      line.push_back(Peek());
      Advance();
    }
    if (const std::size_t comment = line.find(u"//"); comment != std::u16string::npos) {
      line.erase(comment);
    }
    std::vector<std::u16string> words;
    for (std::size_t i = 0; i < line.size();) {
      if (IsSpace(line[i])) {
        ++i;
      } else if (IsWordPart(line[i])) {
        std::size_t end = i;
        while (end < line.size() && IsWordPart(line[end])) ++end;
        words.push_back(line.substr(i, end - i));
        i = end;
      } else {
        words.emplace_back(1, line[i]);
        ++i;
      }
    }
    const std::u16string directive = words.empty() ? std::u16string() : words.front();
    if (kRegion.Names(directive)) {
      regions_.push_back(where);
    } else if (kEndRegion.Names(directive)) {
      if (regions_.empty()) {
        throw SyntaxError(where, Said("#EndRegion without #Region", "#КонецОбласти без #Область"));
      }
      regions_.pop_back();
    } else if (kIf.Names(directive)) {
      const bool outer = Active();
      const bool value = Evaluate(words, where);
      conditionals_.push_back(Conditional{where, outer, value, outer && value, false});
    } else if (kElsIf.Names(directive) || kElse.Names(directive)) {
      const bool otherwise = kElse.Names(directive);
      if (conditionals_.empty() || conditionals_.back().sawElse) {
        throw SyntaxError(where,
                          Said("#ElsIf or #Else without #If", "#ИначеЕсли или #Иначе без #Если"));
      }
      Conditional& open = conditionals_.back();
      const bool value = otherwise ? true : Evaluate(words, where);
      if (otherwise && words.size() != 1) {
        throw SyntaxError(
            where, Said("malformed preprocessor condition", "неверное условие препроцессора"));
      }
      open.active = open.outerActive && !open.taken && value;
      open.taken = open.taken || value;
      open.sawElse = otherwise;
    } else if (kEndIf.Names(directive)) {
      if (conditionals_.empty()) {
        throw SyntaxError(where, Said("#EndIf without #If", "#КонецЕсли без #Если"));
      }
      conditionals_.pop_back();
    } else {
      throw SyntaxError(where, NotSupported("#" + Utf16ToUtf8(directive)));
    }
  }

  // "#Если COND Тогда": the words between.
  static bool Evaluate(const std::vector<std::u16string>& words, Position where) {
    if (words.size() < 3 || !kThen.Names(words.back())) {
      throw SyntaxError(where, Said("expected 'Then' at the end of the preprocessor condition",
                                    "ожидается 'Тогда' в конце условия препроцессора"));
    }
    return Condition(std::vector<std::u16string>(words.begin() + 1, words.end() - 1), where)
        .Evaluate();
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
      throw SyntaxError(
          pos_, Said("unexpected character after number", "недопустимый символ после числа"));
    }
    std::optional<Decimal> value;
    try {
      if (significant <= static_cast<std::size_t>(Decimal::kDigits)) value = Decimal::Parse(digits);
    } catch (const DecimalOverflow&) {
    }
    if (!value) {
      throw SyntaxError(token.where, Said("number literal out of range",
                                          "числовой литерал вне допустимого диапазона"));
    }
    const std::optional<std::int64_t> whole = value->ToInt64();
    if (!fraction && whole && *whole <= static_cast<std::int64_t>(kMaxMagnitude)) {
      token.kind = TokenKind::Integer;
      token.magnitude = static_cast<std::uint32_t>(*whole);
    } else {
      token.kind = TokenKind::Number;
    }
    token.number = *value;
  }

  // A line break inside the quotes goes on with '|' on the next line, as
  // 1C writes a text of several lines; comment lines may stand between.
  void ReadString(Token& token) {
    token.kind = TokenKind::String;
    Advance();  // opening quote
    for (;;) {
      if (AtEnd()) break;
      const char16_t c = Peek();
      if (IsLineBreak(c)) {
        Advance();
        if (c == u'\r' && Peek() == u'\n') Advance();
        for (;;) {
          while (!AtEnd() && IsSpace(Peek())) Advance();
          if (Peek() != u'/' || Peek(1) != u'/') break;
          SkipLine();
        }
        if (AtEnd() || Peek() != u'|') break;
        Advance();
        token.text.push_back(u'\n');
        continue;
      }
      Advance();
      if (c == u'"') {
        if (Peek() != u'"') return;
        Advance();
      }
      token.text.push_back(c);
    }
    throw SyntaxError(token.where,
                      Said("unterminated string literal", "незавершённый строковый литерал"));
  }

  // '20240115', '20240115120000', or with separators: '2024.01.15 12:00:00'.
  void ReadDate(Token& token) {
    token.kind = TokenKind::Date;
    Advance();
    std::u16string text;
    for (;;) {
      if (AtEnd() || IsLineBreak(Peek())) {
        throw SyntaxError(token.where,
                          Said("unterminated date literal", "незавершённый литерал даты"));
      }
      const char16_t c = Peek();
      Advance();
      if (c == u'\'') break;
      text.push_back(c);
    }
    const std::optional<std::int64_t> seconds = SecondsFromDigits(text);
    if (!seconds) {
      throw SyntaxError(token.where, Said("invalid date literal", "неверный литерал даты"));
    }
    token.seconds = *seconds;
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
      case u'[': return TokenKind::LeftBracket;
      case u']': return TokenKind::RightBracket;
      case u'<':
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
    if (c >= 0xD800 && c <= 0xDBFF) {
      shown = text_.substr(index_, 2);
    } else {
      shown.assign(1, c);
    }
    throw SyntaxError(
        pos_, Said("unexpected character '", "недопустимый символ '") + Utf16ToUtf8(shown) + "'");
  }

  std::u16string text_;
  std::size_t index_ = 0;
  Position pos_;
  int lastLine_ = 0;  // where the last token ended: a '#' after it is no directive
  std::vector<Conditional> conditionals_;
  std::vector<Position> regions_;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view utf8) { return Lexer(Utf8ToUtf16(utf8)).Run(); }

std::string Describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::Identifier:
    case TokenKind::Keyword: return "'" + Utf16ToUtf8(token.text) + "'";
    case TokenKind::String: return Said("string literal", "строковый литерал");
    case TokenKind::Integer: return Said("number ", "число ") + std::to_string(token.magnitude);
    case TokenKind::Assign: return "'='";
    case TokenKind::Dot: return "'.'";
    case TokenKind::LeftParen: return "'('";
    case TokenKind::RightParen: return "')'";
    case TokenKind::Comma: return "','";
    case TokenKind::Semicolon: return "';'";
    case TokenKind::Number: return Said("number ", "число ") + token.number.ToText();
    case TokenKind::LeftBracket: return "'['";
    case TokenKind::RightBracket: return "']'";
    case TokenKind::Date: return Said("date literal", "литерал даты");
    case TokenKind::Annotation: return "'&" + Utf16ToUtf8(token.text) + "'";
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
    case TokenKind::End: return Said("end of script", "конец модуля");
  }
  return "token";
}

}  // namespace pcsc1c::script
