/*
 * Turns names written in a script into enum ids and back, by scanning constant tables that pair a
 * Russian and an English spelling. The exported lookups go through Lookup, Find or Names, which
 * fold the case of both sides with FoldCase, so the tables can keep the spelling meant for
 * display. TypeName, KeywordName and LanguageSummary read the same tables in the other direction,
 * so a new row is both recognised and listed where its table is printed. Nothing here changes
 * after start-up, and the calls need no order.
 */
#include "names.h"

#include <array>
#include <vector>

#include "common/utf.h"

namespace pcsc1c::script {

namespace {

// Maps one UTF-16 unit to one unit, so folding never changes a string's length. The alphabets stay
// apart: Latin A becomes U+0061 and Cyrillic А becomes U+0430, so lookalike letters do not match
// each other.
char16_t FoldChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // Latin-1 capitals, except the multiplication sign sitting among them.
  if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);  // А..Я
  // This block lies 0x50 below its lower-case forms, not 0x20 as the main alphabet does: Ё U+0401
  // becomes ё U+0451. Adding 0x20 would give U+0421, the capital С.
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);  // Ѐ..Џ, Ё among them
  return c;
}

// Mirrors the ranges of FoldChar with the offsets reversed; a range changed in one needs the same
// change in the other.
char16_t UpperChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // The division sign U+00F7 sits among the letters and is skipped. The range stops at U+00FE
  // because ÿ U+00FF less 0x20 would be U+00DF, which is ß; both ÿ and ß are therefore left as
  // they are.
  if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);  // а..я
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);  // ѐ..џ, ё among them
  return c;
}

// The fields russian and english must keep these names: Find and the list lambda in
// LanguageSummary read them from whichever table they are given.
struct KeywordSpelling {
  Keyword keyword;
  std::u16string_view russian;  // as the platform writes them
  std::u16string_view english;
};

// The count must equal the number of rows. Too many rows do not compile, but too few leave
// value-initialised rows at the end, with empty spellings and the first enumerator, and an empty
// name would then match them. Row order does not affect lookup, since whole names are compared:
// ИначеЕсли is not taken for Иначе. It does set the order in the summary.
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

// Some spellings stand in other tables too: Строка, Число, Дата, Булево and Тип are also in
// kTypes. A name alone does not tell which is meant; the caller settles that by the lookup it
// calls.
constexpr std::array<BuiltinSpelling, 44> kBuiltins{{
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
    {Builtin::Int, u"Цел", u"Int"},
    {Builtin::Round, u"Окр", u"Round"},
    {Builtin::Max, u"Макс", u"Max"},
    {Builtin::Min, u"Мин", u"Min"},
    {Builtin::StrReplace, u"СтрЗаменить", u"StrReplace"},
    {Builtin::StrTemplate, u"СтрШаблон", u"StrTemplate"},
    {Builtin::StrSplit, u"СтрРазделить", u"StrSplit"},
    {Builtin::StrConcat, u"СтрСоединить", u"StrConcat"},
    {Builtin::StrLineCount, u"СтрЧислоСтрок", u"StrLineCount"},
    {Builtin::StrGetLine, u"СтрПолучитьСтроку", u"StrGetLine"},
    {Builtin::StrStartsWith, u"СтрНачинаетсяС", u"StrStartsWith"},
    {Builtin::StrEndsWith, u"СтрЗаканчиваетсяНа", u"StrEndsWith"},
    {Builtin::Char, u"Символ", u"Char"},
    {Builtin::CharCode, u"КодСимвола", u"CharCode"},
    {Builtin::TypeOf, u"ТипЗнч", u"TypeOf"},
    {Builtin::Type, u"Тип", u"Type"},
    {Builtin::Date, u"Дата", u"Date"},
    {Builtin::Year, u"Год", u"Year"},
    {Builtin::Month, u"Месяц", u"Month"},
    {Builtin::Day, u"День", u"Day"},
    {Builtin::Hour, u"Час", u"Hour"},
    {Builtin::Minute, u"Минута", u"Minute"},
    {Builtin::Second, u"Секунда", u"Second"},
    {Builtin::Boolean, u"Булево", u"Boolean"},
    {Builtin::ErrorInfo, u"ИнформацияОбОшибке", u"ErrorInfo"},
    {Builtin::ValueIsFilled, u"ЗначениеЗаполнено", u"ValueIsFilled"},
}};

// The common row for tables that need just an id and two spellings. The views point at string
// literals, so they stay valid for the whole run.
template <class Id>
struct Spelled {
  Id id;
  std::u16string_view russian;
  std::u16string_view english;
};

constexpr std::array<Spelled<CollectionType>, 3> kCollectionTypes{{
    {CollectionType::Array, u"Массив", u"Array"},
    {CollectionType::Structure, u"Структура", u"Structure"},
    {CollectionType::Map, u"Соответствие", u"Map"},
}};

constexpr std::array<Spelled<CollectionMethod>, 10> kCollectionMethods{{
    {CollectionMethod::Add, u"Добавить", u"Add"},
    {CollectionMethod::Insert, u"Вставить", u"Insert"},
    {CollectionMethod::Count, u"Количество", u"Count"},
    {CollectionMethod::Get, u"Получить", u"Get"},
    {CollectionMethod::Set, u"Установить", u"Set"},
    {CollectionMethod::Delete, u"Удалить", u"Delete"},
    {CollectionMethod::Find, u"Найти", u"Find"},
    {CollectionMethod::Property, u"Свойство", u"Property"},
    {CollectionMethod::Clear, u"Очистить", u"Clear"},
    {CollectionMethod::UBound, u"ВГраница", u"UBound"},
}};

constexpr std::array<Spelled<SystemObject>, 3> kSystemObjects{{
    {SystemObject::Chars, u"Символы", u"Chars"},
    {SystemObject::AddInType, u"ТипВнешнейКомпоненты", u"AddInType"},
    {SystemObject::RoundMode, u"РежимОкругления", u"RoundMode"},
}};

// One row for each member of a system object. The member's owner is part of the key, and value is
// the text a script gets for it.
struct SystemMemberSpelling {
  SystemObject object;
  std::u16string_view russian;
  std::u16string_view english;
  std::u16string_view value;
};

// For the rounding modes the value is the Russian name whichever spelling was used: Round15as10
// and Окр15как10 both give Окр15как10, so the two compare equal as text.
constexpr std::array<SystemMemberSpelling, 10> kSystemMembers{{
    {SystemObject::Chars, u"ПС", u"LF", u"\n"},
    {SystemObject::Chars, u"ВК", u"CR", u"\r"},
    {SystemObject::Chars, u"Таб", u"Tab", u"\t"},
    {SystemObject::Chars, u"ВТаб", u"VTab", u"\v"},
    {SystemObject::Chars, u"ПФ", u"FF", u"\f"},
    {SystemObject::Chars, u"НПП", u"NBSp", u"\u00A0"},
    {SystemObject::AddInType, u"Native", u"Native", u"Native"},
    {SystemObject::AddInType, u"COM", u"COM", u"COM"},
    {SystemObject::RoundMode, u"Окр15как10", u"Round15as10", u"Окр15как10"},
    {SystemObject::RoundMode, u"Окр15как20", u"Round15as20", u"Окр15как20"},
}};

// Each TypeId needs a row here, as TypeName answers with an empty string for an id it does not
// find.
constexpr std::array<Spelled<TypeId>, 12> kTypes{{
    {TypeId::Undefined, u"Неопределено", u"Undefined"},
    {TypeId::Boolean, u"Булево", u"Boolean"},
    {TypeId::Number, u"Число", u"Number"},
    {TypeId::String, u"Строка", u"String"},
    {TypeId::Date, u"Дата", u"Date"},
    {TypeId::Array, u"Массив", u"Array"},
    {TypeId::Structure, u"Структура", u"Structure"},
    {TypeId::Map, u"Соответствие", u"Map"},
    {TypeId::KeyAndValue, u"КлючИЗначение", u"KeyAndValue"},
    {TypeId::Type, u"Тип", u"Type"},
    {TypeId::ErrorInfo, u"ИнформацияОбОшибке", u"ErrorInfo"},
    {TypeId::SystemObject, u"СистемныйОбъект", u"SystemObject"},
}};

// A pair of spellings without an id, for lists where the only question is whether a name is among
// them.
struct Word {
  std::u16string_view russian;
  std::u16string_view english;
};

constexpr Word kUnsupportedStatements[] = {
    {u"Перейти", u"Goto"},
    {u"ДобавитьОбработчик", u"AddHandler"},
    {u"УдалитьОбработчик", u"RemoveHandler"},
    {u"Асинх", u"Async"},
};

// None of these spellings is in kBuiltins. When a function gets a row there, its row here should
// go, or IsUnsupportedFunction will keep answering true for it.
constexpr Word kUnsupportedFunctions[] = {
    {u"Вопрос", u"DoQueryBox"},
    {u"Предупреждение", u"DoMessageBox"},
    {u"ПоказатьВопрос", u"ShowQueryBox"},
    {u"ПоказатьПредупреждение", u"ShowMessageBox"},
    {u"ОткрытьФорму", u"OpenForm"},
    {u"ПолучитьФорму", u"GetForm"},
    {u"Выполнить", u"Execute"},
    {u"Вычислить", u"Eval"},
    {u"НСтр", u"NStr"},
    {u"ПустаяСтрока", u"IsBlankString"},
    {u"СтрСравнить", u"StrCompare"},
    {u"СтрНайтиИЗаменить", u"StrFindAndReplace"},
    {u"ТекущаяУниверсальнаяДата", u"CurrentUniversalDate"},
    {u"НачалоДня", u"BegOfDay"},
    {u"КонецДня", u"EndOfDay"},
    {u"ДобавитьМесяц", u"AddMonth"},
    {u"ДеньНедели", u"WeekDay"},
    {u"Pow", u"Pow"},
    {u"Sqrt", u"Sqrt"},
    {u"Log", u"Log"},
    {u"XMLСтрока", u"XMLString"},
    {u"ЗначениеВСтрокуВнутр", u"ValueToStringInternal"},
    {u"ЗначениеИзСтрокиВнутр", u"ValueFromStringInternal"},
    {u"ПодключитьОбработчикОжидания", u"AttachIdleHandler"},
    {u"ОтключитьОбработчикОжидания", u"DetachIdleHandler"},
    {u"НачатьПодключениеВнешнейКомпоненты", u"BeginAttachingAddIn"},
    {u"НачатьУстановкуВнешнейКомпоненты", u"BeginInstallAddIn"},
    {u"УстановитьВнешнююКомпоненту", u"InstallAddIn"},
    {u"ЗаписьЖурналаРегистрации", u"WriteLogEvent"},
    {u"ОбработкаПрерыванияПользователя", u"UserInterruptProcessing"},
    {u"Оповестить", u"Notify"},
    {u"ПолучитьCOMОбъект", u"GetCOMObject"},
    {u"ПодробноеПредставлениеОшибки", u"DetailErrorDescription"},
    {u"КраткоеПредставлениеОшибки", u"BriefErrorDescription"},
};

constexpr Word kUnsupportedGlobals[] = {
    {u"ЭтаФорма", u"ThisForm"},
    {u"ЭтотОбъект", u"ThisObject"},
    {u"Элементы", u"Items"},
    {u"Справочники", u"Catalogs"},
    {u"Документы", u"Documents"},
    {u"Перечисления", u"Enums"},
    {u"Константы", u"Constants"},
    {u"РегистрыСведений", u"InformationRegisters"},
    {u"Метаданные", u"Metadata"},
    {u"ПараметрыСеанса", u"SessionParameters"},
    {u"БиблиотекаКартинок", u"PictureLib"},
    {u"Null", u"Null"},
};

// N is deduced from the array, so lists of different lengths share this code and rows can be added
// without keeping a count.
template <std::size_t N>
bool Names(const Word (&words)[N], std::u16string_view name) {
  // The name is folded once, outside the loop; the table's spellings are folded at each comparison
  // because they are stored in display case.
  const std::u16string folded = FoldCase(name);
  for (const Word& w : words) {
    if (FoldCase(w.russian) == folded || FoldCase(w.english) == folded) return true;
  }
  return false;
}

// Returns a pointer into the table itself, or null when neither spelling matches. The tables
// passed here have static storage, so the pointer outlives the call; a temporary table would leave
// it dangling. The first matching row wins.
template <class Table>
auto Find(const Table& table, std::u16string_view name) -> decltype(&table[0]) {
  const std::u16string folded = FoldCase(name);
  for (const auto& entry : table) {
    if (FoldCase(entry.russian) == folded || FoldCase(entry.english) == folded) return &entry;
  }
  return nullptr;
}

// The id of the entry spelled `name`, in either language.
template <class Table, class Entry, class Id>
std::optional<Id> Lookup(const Table& table, std::u16string_view name, Id Entry::*id) {
  // The pointer to member picks the id field, which is named differently in the tables: keyword,
  // builtin or id.
  if (const auto* entry = Find(table, name)) return (*entry).*id;
  return std::nullopt;
}

}  // namespace

// Units outside the ranges of FoldChar, surrogates and digits included, are copied unchanged, and
// an empty name gives an empty string.
std::u16string FoldCase(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldChar(c);
  return folded;
}

// Works unit by unit, so the result is as long as the text, and a letter outside the ranges of
// UpperChar keeps its case.
std::u16string UpperCase(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) c = UpperChar(c);
  return upper;
}

// The result does not say which language matched; a caller that needs it, say for the flag of
// KeywordName, has to work it out from the name.
std::optional<Keyword> FindKeyword(std::u16string_view name) {
  return Lookup(kKeywords, name, &KeywordSpelling::keyword);
}

std::optional<Builtin> FindBuiltin(std::u16string_view name) {
  return Lookup(kBuiltins, name, &BuiltinSpelling::builtin);
}

std::optional<CollectionType> FindCollectionType(std::u16string_view name) {
  return Lookup(kCollectionTypes, name, &Spelled<CollectionType>::id);
}

std::optional<CollectionMethod> FindCollectionMethod(std::u16string_view name) {
  return Lookup(kCollectionMethods, name, &Spelled<CollectionMethod>::id);
}

std::optional<SystemObject> FindSystemObject(std::u16string_view name) {
  return Lookup(kSystemObjects, name, &Spelled<SystemObject>::id);
}

// Does not use Find, because a row must match on its owner as well as its spelling: COM is found
// for AddInType, but asking Chars for it gives nullopt.
std::optional<std::u16string> SystemMember(SystemObject object, std::u16string_view name) {
  const std::u16string folded = FoldCase(name);
  for (const SystemMemberSpelling& m : kSystemMembers) {
    if (m.object == object && (FoldCase(m.russian) == folded || FoldCase(m.english) == folded)) {
      return std::u16string(m.value);
    }
  }
  return std::nullopt;
}

bool IsUnsupportedStatement(std::u16string_view name) {
  return Names(kUnsupportedStatements, name);
}
bool IsUnsupportedFunction(std::u16string_view name) { return Names(kUnsupportedFunctions, name); }
bool IsUnsupportedGlobal(std::u16string_view name) { return Names(kUnsupportedGlobals, name); }

std::optional<TypeId> FindType(std::u16string_view name) {
  return Lookup(kTypes, name, &Spelled<TypeId>::id);
}

// The reverse of FindType: TypeName(TypeId::Map, false) gives Map, and FindType takes that back to
// TypeId::Map.
std::u16string TypeName(TypeId type, bool russian) {
  for (const auto& t : kTypes) {
    if (t.id == type) return std::u16string(russian ? t.russian : t.english);
  }
  return {};
}

// Builds UTF-8 text from the tables, so new rows show up by themselves. The literal passages cover
// syntax the tables do not hold, such as For Each … In, and have to be edited by hand.
std::string LanguageSummary() {
  std::string text;
  // Entries as "Russian/English", wrapped at 78 characters (not bytes).
  const auto list = [&text](const auto& table, std::u16string line = u" ") {
    for (const auto& entry : table) {
      // Each item brings its own leading space, which separates it from the one before and adds to
      // the indent: the default line of one space gives an indent of two.
      std::u16string item = u" " + std::u16string(entry.russian);
      // Names spelled alike in both languages, such as Native and COM, are printed once, without
      // the slash.
      if (entry.english != entry.russian) item += u"/" + std::u16string(entry.english);
      // Lengths are taken in UTF-16 units before conversion, as a Cyrillic letter takes two bytes
      // in UTF-8. With 70 characters on the line, " Иначе/Else" adds 11, and 81 is over the limit,
      // so the line is flushed first; a total of exactly 78 still fits.
      if (line.size() + item.size() > 78) {
        text += Utf16ToUtf8(line) + "\n";
        // Three spaces plus the item's own make continuation lines indent by four, deeper than the
        // first line.
        line = u"   ";
      }
      line += item;
    }
    // The loop writes a line out only when the next item does not fit, so the last one is still
    // pending here.
    text += Utf16ToUtf8(line) + "\n";
  };
  text += "Statements and keywords (Russian/English):\n";
  list(kKeywords);
  text +=
      "  Для Каждого … Из … Цикл / For Each … In … Do; [ ] on collections;\n"
      "  &НаКлиенте, &НаСервере and the other placement annotations;\n"
      "  #Область/#Region … #КонецОбласти/#EndRegion; #Если/#If … #ИначеЕсли/#ElsIf …\n"
      "  #Иначе/#Else … #КонецЕсли/#EndIf, read as a client would read them;\n"
      "  strings over several lines, each after the first starting with |;\n"
      "  date literals '20240115' and '20240115120000'.\n"
      "Built-in functions:\n";
  list(kBuiltins);
  text += "Collections for Новый/New, and their methods:\n";
  list(kCollectionTypes);
  list(kCollectionMethods);
  text +=
      "  КлючИЗначение/KeyAndValue: Ключ/Key, Значение/Value\n"
      "  ИнформацияОбОшибке()/ErrorInfo(): Описание/Description\n"
      "Global objects:\n";
  for (const auto& object : kSystemObjects) {
    // The lambda prints a whole table, so the members of this object are first gathered into one
    // of their own, in table order.
    std::vector<SystemMemberSpelling> members;
    for (const SystemMemberSpelling& m : kSystemMembers) {
      if (m.object == object.id) members.push_back(m);
    }
    // The object's name is passed as the start of the line, so its members follow on the same line
    // and its length counts towards the wrap.
    list(members,
         u"  " + std::u16string(object.russian) + u"/" + std::u16string(object.english) + u":");
  }
  return text;
}

// Returns UTF-8, unlike TypeName, which returns UTF-16.
std::string KeywordName(Keyword keyword, bool russian) {
  for (const KeywordSpelling& k : kKeywords) {
    if (k.keyword == keyword) return Utf16ToUtf8(russian ? k.russian : k.english);
  }
  // Reached only for a value without a row in kKeywords; the enumerators declared now each have
  // one.
  return "keyword";
}

}  // namespace pcsc1c::script
