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
  Int,
  Round,
  Max,
  Min,
  StrReplace,
  StrTemplate,
  StrSplit,
  StrConcat,
  StrLineCount,
  StrGetLine,
  StrStartsWith,
  StrEndsWith,
  Char,
  CharCode,
  TypeOf,
  Type,
  Date,
  Year,
  Month,
  Day,
  Hour,
  Minute,
  Second,
  Boolean,
  ErrorInfo,
  ValueIsFilled,
};

// The collections Новый makes, and the methods they answer to.
enum class CollectionType { Array, Structure, Map };
enum class CollectionMethod { Add, Insert, Count, Get, Set, Delete, Find, Property, Clear, UBound };

// The global context's objects the host has: Символы, ТипВнешнейКомпоненты,
// РегистрОкругления. Each member is an enumeration value or a character.
enum class SystemObject { Chars, AddInType, RoundMode };

// Lower-cases Latin, Latin-1 and Cyrillic letters; anything else is kept.
// Enough for the names scripts use, without pulling in a locale.
std::u16string FoldCase(std::u16string_view name);
// The other direction, for ВРег/Upper.
std::u16string UpperCase(std::u16string_view text);

// Either spelling of a keyword, in any case.
std::optional<Keyword> FindKeyword(std::u16string_view name);
std::optional<Builtin> FindBuiltin(std::u16string_view name);
std::optional<CollectionType> FindCollectionType(std::u16string_view name);
std::optional<CollectionMethod> FindCollectionMethod(std::u16string_view name);
std::optional<SystemObject> FindSystemObject(std::u16string_view name);
// A member of a system object: its value as text (a character for Символы,
// the value's name for the enumerations), or null when it has no such.
std::optional<std::u16string> SystemMember(SystemObject object, std::u16string_view name);

// Names of the 1C language and global context that the host does not
// have, so a script that uses them is told so rather than that they do
// not exist.
bool IsUnsupportedStatement(std::u16string_view name);
bool IsUnsupportedFunction(std::u16string_view name);
bool IsUnsupportedGlobal(std::u16string_view name);

// The 1C types Тип() and ТипЗнч() name, in either spelling; the index is
// the one TypeName takes.
enum class TypeId {
  Undefined,
  Boolean,
  Number,
  String,
  Date,
  Array,
  Structure,
  Map,
  KeyAndValue,
  Type,
  ErrorInfo,
  SystemObject,
};
std::optional<TypeId> FindType(std::u16string_view name);
std::u16string TypeName(TypeId type, bool russian);

// What --help lists: the statements, built-ins, collections and their
// methods, in both spellings.
std::string LanguageSummary();
// How syntax errors name a keyword: in the language the script used for
// the construct it belongs to.
std::string KeywordName(Keyword keyword, bool russian);

}  // namespace pcsc1c::script
