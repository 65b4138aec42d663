/*
 * Changes the case of names and finds keywords and built-ins by name, without a locale. Case
 * conversion adds or subtracts the fixed distance between capital and small letters in each
 * alphabet. Lookups fold both the sought name and the spellings in two constant tables, so the
 * tables can hold the words in the form messages show. KeywordName reads the keyword table the
 * other way, from the enumerator to a word.
 */
#include "names.h"

#include <array>

#include "common/utf.h"

namespace pcsc1c::script {

namespace {

// Takes one UTF-16 unit and gives one back, so folding never changes a string's length. Surrogates
// lie outside all these ranges and pass through as they are.
char16_t FoldChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // Latin-1 capitals, except the multiplication sign sitting among them.
  if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);  // А..Я
  // These capitals stand 0x50 below their small letters, not 0x20: Ё, U+0401, becomes ё, U+0451.
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);  // Ѐ..Џ, Ё among them
  return c;
}

char16_t UpperChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // Skips U+00F7, the division sign, and stops before ÿ, whose capital is outside Latin-1. ß lies
  // below the range and is kept too.
  if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);  // а..я
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);  // ѐ..џ, ё among them
  return c;
}

struct KeywordSpelling {
  Keyword keyword;
  std::u16string_view russian;  // as the platform writes them
  std::u16string_view english;
};

// The size must grow with the list. A missing entry would be value-initialised, and its empty
// spellings would match an empty name.
constexpr std::array<KeywordSpelling, 31> kKeywords{{
    {Keyword::New, u"Новый", u"New"},
    {Keyword::If, u"Если", u"If"},
    {Keyword::Then, u"Тогда", u"Then"},
    {Keyword::ElsIf, u"ИначеЕсли", u"ElsIf"},
    {Keyword::Else, u"Иначе", u"Else"},
    {Keyword::EndIf, u"КонецЕсли", u"EndIf"},
    {Keyword::While, u"Пока", u"While"},
    {Keyword::Do, u"Цикл", u"Do"},
    {Keyword::For, u"Для", u"For"},
    {Keyword::To, u"По", u"To"},
    {Keyword::EndDo, u"КонецЦикла", u"EndDo"},
    {Keyword::Break, u"Прервать", u"Break"},
    {Keyword::Continue, u"Продолжить", u"Continue"},
    {Keyword::Var, u"Перем", u"Var"},
    {Keyword::Export, u"Экспорт", u"Export"},
    {Keyword::Procedure, u"Процедура", u"Procedure"},
    {Keyword::EndProcedure, u"КонецПроцедуры", u"EndProcedure"},
    {Keyword::Function, u"Функция", u"Function"},
    {Keyword::EndFunction, u"КонецФункции", u"EndFunction"},
    {Keyword::Val, u"Знач", u"Val"},
    {Keyword::Return, u"Возврат", u"Return"},
    {Keyword::Try, u"Попытка", u"Try"},
    {Keyword::Except, u"Исключение", u"Except"},
    {Keyword::EndTry, u"КонецПопытки", u"EndTry"},
    {Keyword::Raise, u"ВызватьИсключение", u"Raise"},
    {Keyword::And, u"И", u"And"},
    {Keyword::Or, u"ИЛИ", u"Or"},
    {Keyword::Not, u"НЕ", u"Not"},
    {Keyword::True, u"Истина", u"True"},
    {Keyword::False, u"Ложь", u"False"},
    {Keyword::Undefined, u"Неопределено", u"Undefined"},
}};

struct BuiltinSpelling {
  Builtin builtin;
  std::u16string_view russian;
  std::u16string_view english;
};

constexpr std::array<BuiltinSpelling, 18> kBuiltins{{
    {Builtin::Message, u"Сообщить", u"Message"},
    {Builtin::Wait, u"Ждать", u"Wait"},
    {Builtin::AttachAddIn, u"ПодключитьВнешнююКомпоненту", u"AttachAddIn"},
    {Builtin::ErrorDescription, u"ОписаниеОшибки", u"ErrorDescription"},
    {Builtin::String, u"Строка", u"String"},
    {Builtin::Number, u"Число", u"Number"},
    {Builtin::StrLen, u"СтрДлина", u"StrLen"},
    {Builtin::StrFind, u"СтрНайти", u"StrFind"},
    {Builtin::Mid, u"Сред", u"Mid"},
    {Builtin::Left, u"Лев", u"Left"},
    {Builtin::Right, u"Прав", u"Right"},
    {Builtin::Upper, u"ВРег", u"Upper"},
    {Builtin::Lower, u"НРег", u"Lower"},
    {Builtin::TrimAll, u"СокрЛП", u"TrimAll"},
    {Builtin::TrimL, u"СокрЛ", u"TrimL"},
    {Builtin::TrimR, u"СокрП", u"TrimR"},
    {Builtin::Format, u"Формат", u"Format"},
    {Builtin::CurrentDate, u"ТекущаяДата", u"CurrentDate"},
}};

template <class Table>
auto Find(const Table& table, std::u16string_view name) -> decltype(&table[0]) {
  // The sought name is folded once, while the table's words are folded at each comparison: "ЕСЛИ"
  // and "если" both become "если" and meet the folded "Если".
  const std::u16string folded = FoldCase(name);
  for (const auto& entry : table) {
    if (FoldCase(entry.russian) == folded || FoldCase(entry.english) == folded) return &entry;
  }
  // Null means no match. A found pointer refers into the constant table, so it stays valid for the
  // whole run.
  return nullptr;
}

}  // namespace

std::u16string FoldCase(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldChar(c);
  return folded;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) c = UpperChar(c);
  return upper;
}

std::optional<Keyword> FindKeyword(std::u16string_view name) {
  if (const auto* entry = Find(kKeywords, name)) return entry->keyword;
  return std::nullopt;
}

std::optional<Builtin> FindBuiltin(std::u16string_view name) {
  if (const auto* entry = Find(kBuiltins, name)) return entry->builtin;
  return std::nullopt;
}

std::string KeywordName(Keyword keyword, bool russian) {
  for (const KeywordSpelling& k : kKeywords) {
    if (k.keyword == keyword) return Utf16ToUtf8(russian ? k.russian : k.english);
  }
  // Reached only for a value that has no entry in kKeywords.
  return "keyword";
}

}  // namespace pcsc1c::script
