#pragma once
// Name rules of the script language: keywords, built-in functions and
// variable names ignore case in both alphabets, as 1C does. Every keyword
// has a Russian and an English spelling.
#include <optional>
#include <string>
#include <string_view>

namespace pcsc1c::script {

enum class Keyword {
  New,
  If,
  Then,
  ElsIf,
  Else,
  EndIf,
  While,
  Do,
  For,
  To,
  EndDo,
  Break,
  Continue,
  Var,
  Export,
  Procedure,
  EndProcedure,
  Function,
  EndFunction,
  Val,
  Return,
  Try,
  Except,
  EndTry,
  Raise,
  And,
  Or,
  Not,
  True,
  False,
  Undefined,
};

// The functions the host itself provides. Ждать/Wait is the host's own,
// not part of 1C.
enum class Builtin {
  Message,
  Wait,
  AttachAddIn,
  ErrorDescription,
  String,
  Number,
  StrLen,
  StrFind,
  Mid,
  Left,
  Right,
  Upper,
  Lower,
  TrimAll,
  TrimL,
  TrimR,
  Format,
  CurrentDate,
};

// Lower-cases Latin, Latin-1 and Cyrillic letters; anything else is kept.
// Enough for the names scripts use, without pulling in a locale.
std::u16string FoldCase(std::u16string_view name);
// The other direction, for ВРег/Upper.
std::u16string UpperCase(std::u16string_view text);

// Either spelling of a keyword, in any case.
std::optional<Keyword> FindKeyword(std::u16string_view name);
std::optional<Builtin> FindBuiltin(std::u16string_view name);

// How syntax errors name a keyword: in the language the script used for
// the construct it belongs to.
std::string KeywordName(Keyword keyword, bool russian);

}  // namespace pcsc1c::script
