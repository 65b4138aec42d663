// The code a 1C developer pastes into the host, end to end through the real
// binary: collections, Для Каждого, indexes, annotations and preprocessor
// lines, the literals and built-ins of everyday form modules, each construct
// in its Russian and its English spelling; what the host refuses and how it
// says so; and numbers as decimals, printed after the locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

namespace pcsc1c::testing {
namespace {

// The build passes the path in as a macro. The string is read from test bodies only, which run
// after static initialization is finished, so its place among the other globals does not matter.
const std::string kHost = PCSC1C_HOST;

using Case = SnippetCase;

// One suite serves five tables: Collections, ModuleText, Overflow, Builtins and Refused.
// GoogleTest tells them apart by their prefix, which must stay unique within the suite, and a row
// may be picked by prefix and name together. A script that needs no special locale or option
// belongs in one of these tables; the locale tests further down have suites of their own.
class Pasted : public ::testing::TestWithParam<Case> {};

TEST_P(Pasted, RunsAsIn1C) {
  const Case& c = GetParam();
  // The two leading values are the same for every row, so rows differ just in script, expected
  // output, expected errors and exit code. An empty expected error in a row stands for a run that
  // is meant to report nothing, also where the script catches failures itself with Попытка and
  // prints their text to standard output.
  ExpectScriptRun(kHost, {{}, false, c.script, c.out, c.err, c.exitCode});
}

// Makes test names from the rows. GoogleTest accepts only ASCII letters, digits and underscores in
// them and wants them unique within one table, which is why rows for Russian scripts have English
// names such as ArrayRussian. A duplicate name or one with a space stops the test program when the
// tests are registered.
auto Name() {
  return [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); };
}

// ArrayRussian traces the whole interface. Two additions and an insert at 0 give ноль, 1, два, so
// the count is 3 and the outer two join to нольдва. Writing 10 and 20 over the last two makes 30,
// and 20 is found at index 2. Deleting index 0 leaves two elements, so the upper bound is 1. In
// the map rows the loop starts its text with "" because one key is the number 2: an empty string
// first makes + join and not add. Inserting а again changes its value to 10 but keeps its first
// place in the order.
INSTANTIATE_TEST_SUITE_P(
    Collections, Pasted,
    ::testing::Values(
        Case{"ArrayRussian",
             "М = Новый Массив; М.Добавить(1); М.Добавить(\"два\"); М.Вставить(0, \"ноль\");"
             " Сообщить(М.Количество()); Сообщить(М[0] + М.Получить(2)); М.Установить(1, 10);"
             " М[2] = 20; Сообщить(М[1] + М[2]); Сообщить(М.Найти(20));"
             " Сообщить(М.Найти(99) = Неопределено); М.Удалить(0); Сообщить(М.ВГраница());"
             " Для Каждого Э Из М Цикл Сообщить(Э); КонецЦикла; М.Очистить();"
             " Сообщить(М.Количество()); Сообщить(Новый Массив(3).Количество());",
             "3\nнольдва\n30\n2\nДа\n1\n10\n20\n0\n3\n", "", 0},
        Case{"ArrayEnglish",
             "A = New Array(); A.Add(1); A.Add(\"two\"); A.Insert(0, \"zero\");"
             " Message(A.Count()); Message(A[0] + A.Get(2)); A.Set(1, 10); A[2] = 20;"
             " Message(A[1] + A[2]); Message(A.Find(20)); A.Delete(0); Message(A.UBound());"
             " For Each E In A Do Message(E); EndDo; A.Clear(); Message(A.Count());",
             "3\nzerotwo\n30\n2\n1\n10\n20\n0\n", "", 0},
        // An array is one object however many variables name it.
        Case{"ArraysAreShared",
             "А = Новый Массив; Б = А; Б.Добавить(1); Сообщить(А.Количество()); Сообщить(А = Б);"
             " Сообщить(А = Новый Массив);",
             "1\nДа\nНет\n", "", 0},
        Case{"StructureRussian",
             "С = Новый Структура(\"Ключ1, Ключ2\", \"з1\", 2); Сообщить(С.Ключ1);"
             " Сообщить(С[\"Ключ2\"]); С.Вставить(\"Ключ3\", 3); С.Ключ1 = \"новое\";"
             " С[\"Ключ2\"] = 22; Сообщить(С.Количество());"
             " Для Каждого П Из С Цикл Сообщить(П.Ключ + \"=\" + П.Значение); КонецЦикла;"
             " Сообщить(С.Свойство(\"Ключ3\", З)); Сообщить(З); Сообщить(С.Свойство(\"Нет\", Н));"
             " Сообщить(Н = Неопределено); С.Удалить(\"Ключ1\"); Сообщить(С.Количество());"
             " Сообщить(С.Свойство(\"ключ2\"));",
             "з1\n2\n3\nКлюч1=новое\nКлюч2=22\nКлюч3=3\nДа\n3\nНет\nДа\n2\nДа\n", "", 0},
        Case{"StructureEnglish",
             "S = New Structure(\"Key1, Key2\", \"v1\", 2); Message(S.Key1); S.Insert(\"Key3\");"
             " Message(S.Count()); For Each P In S Do Message(P.Key + \"=\" + P.Value); EndDo;"
             " Message(S.Property(\"Key2\", V)); Message(V); S.Delete(\"Key1\"); "
             "Message(S.Count());",
             "v1\n3\nKey1=v1\nKey2=2\nKey3=\nДа\n2\n2\n", "", 0},
        // Key and Value are a pair's fields, and a structure's keys like any.
        Case{"StructureKeysNamedLikeAPairsFields",
             "S = New Structure(\"Key, Value\", 1, 2); Message(S.Key + S.Value);"
             " For Each P In S Do Message(P.Key + P.Ключ); EndDo;",
             "3\nKeyKey\nValueValue\n", "", 0},
        Case{"MapRussian",
             "С = Новый Соответствие; С.Вставить(\"а\", 1); С.Вставить(2, \"два\"); С[\"б\"] = 3;"
             " С.Вставить(\"а\", 10); Сообщить(С.Количество()); Сообщить(С[\"а\"]);"
             " Сообщить(С.Получить(2)); Сообщить(С[\"нет\"] = Неопределено);"
             " Для Каждого П Из С Цикл Сообщить(\"\" + П.Ключ + \":\" + П.Значение); КонецЦикла;"
             " С.Удалить(2); Сообщить(С.Количество());",
             "3\n10\nдва\nДа\nа:10\n2:два\nб:3\n2\n", "", 0},
        Case{
            "MapEnglish",
            "M = New Map; M.Insert(\"a\", 1); M[2] = \"two\"; Message(M.Count());"
            " Message(M.Get(\"a\")); For Each KV In M Do Message(\"\" + KV.Key + \":\" + KV.Value);"
            " EndDo; M.Delete(\"a\"); Message(M.Count());",
            "2\n1\na:1\n2:two\n1\n", "", 0},
        // Break and Continue work in Для Каждого as in any loop.
        Case{
            "ForEachBreakAndContinue",
            "Для Каждого Ч Из СтрРазделить(\"1,2,3,4\", \",\") Цикл"
            " Если Ч = \"2\" Тогда Продолжить; КонецЕсли; Если Ч = \"4\" Тогда Прервать; КонецЕсли;"
            " Сообщить(Ч); КонецЦикла;",
            "1\n3\n", "", 0},
        Case{
            "CollectionFailuresInPlatformWords",
            "М = Новый Массив;\n"
            "Попытка Сообщить(М[0]); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
            "С = Новый Структура;\n"
            "Попытка С.Нет = 1; Исключение Сообщить(ИнформацияОбОшибке().Описание); КонецПопытки;\n"
            "Попытка С.Вставить(\"1a\", 1); Исключение Сообщить(ErrorInfo().Description);"
            " КонецПопытки;\n"
            "Попытка Для Каждого х Из 5 Цикл КонецЦикла; Исключение Сообщить(ОписаниеОшибки());"
            " КонецПопытки;\n"
            "Попытка М.Метод(); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
            "М[5] = 1;",
            "Индекс находится за границами диапазона\nПоле объекта не обнаружено (Нет)\n"
            "Задано неправильное имя атрибута структуры\nИтератор для значения не определен\n"
            "Метод объекта не обнаружен (Метод)\n",
            "Error: Index out of range [pcsc1c] (0x8002000B) at 8:1\n", 1},
        Case{"StructureKeysAreNames",
             "С = Новый Структура;\n"
             "Для Каждого К Из СтрРазделить(\"1а,\"\"а,Если,а б\", \",\") Цикл\n"
             "  Попытка С.Вставить(К); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
             "КонецЦикла;\nС.Вставить(\"_а1\", 1); Сообщить(С._А1);",
             "Задано неправильное имя атрибута структуры\nЗадано неправильное имя атрибута "
             "структуры\nЗадано неправильное имя атрибута структуры\nЗадано неправильное имя "
             "атрибута структуры\n1\n",
             "", 0},
        // A collection is the host's, never a component's argument.
        Case{"CollectionsDoNotGoToComponents",
             "к = Новый(\"AddIn.Crypto\"); к.Des(Новый Массив, \"00\", -1, р);", "",
             "Error: An object cannot be passed to Des [pcsc1c] (0x80020005) at 1:30\n", 1}),
    Name());

// The host counts as a thin client. In the nested conditions Клиент holds, and НЕ (Сервер ИЛИ
// ТонкийКлиент) is false, so 2 is printed; the inner branch with 3 is true by itself but lies in a
// skipped one. Skipped lines need not be valid code. Dates count in seconds: adding 3600 moves the
// clock to 1:00:00, one day apart is 86400, and 2024 + 1 + 15 gives 2040. A string goes on after |
// on the next line, and a comment line between its parts is left out. The bytes of 258, low one
// first, are 02010000.
INSTANTIATE_TEST_SUITE_P(
    ModuleText, Pasted,
    ::testing::Values(
        Case{"AnnotationsAndPreprocessorRussian",
             "#Область Главная\n"
             "&НаКлиенте\n"
             "Перем Х;\n"
             "&НаКлиенте\n"
             "Процедура П() Экспорт\n"
             "#Если Сервер Тогда\n"
             "\tСообщить(\"сервер\");\n"
             "#ИначеЕсли Клиент И НЕ ВебКлиент Тогда\n"
             "\tСообщить(\"клиент\");\n"
             "#Иначе\n"
             "\tСообщить(\"иначе\");\n"
             "#КонецЕсли\n"
             "КонецПроцедуры\n"
             "&НаСервереБезКонтекста\n"
             "Функция Ф() Возврат 1; КонецФункции\n"
             "#КонецОбласти\n"
             "П(); Сообщить(Ф());",
             "клиент\n1\n", "", 0},
        Case{"AnnotationsAndPreprocessorEnglish",
             "#Region Main\n"
             "&AtClient\n"
             "Procedure P()\n"
             "#If Server Or ExternalConnection Then\n"
             "\tMessage(\"server\"); this line is not even read\n"
             "#Else\n"
             "\tMessage(\"client\");\n"
             "#EndIf\n"
             "EndProcedure\n"
             "#EndRegion\n"
             "P();",
             "client\n", "", 0},
        Case{"NestedConditionsTakeOnlyTheClientsBranches",
             "#Если Клиент Тогда\n#Если НЕ (Сервер ИЛИ ТонкийКлиент) Тогда\nСообщить(1);\n"
             "#Иначе\nСообщить(2);\n#КонецЕсли\n#Иначе\n#Если Клиент Тогда\nСообщить(3);\n"
             "#КонецЕсли\n#КонецЕсли\n",
             "2\n", "", 0},
        Case{"MultiLineStringWithComments",
             "Т = \"Первая\n|Вторая \"\"в кавычках\"\"\n  // комментарий\n\t|Третья\";\n"
             "Сообщить(Т); Сообщить(СтрЧислоСтрок(Т)); Сообщить(СтрПолучитьСтроку(Т, 2));",
             "Первая\nВторая \"в кавычках\"\nТретья\n3\nВторая \"в кавычках\"\n", "", 0},
        Case{"DateLiterals",
             "Д = '20240115'; Сообщить(Д); Сообщить('20240115120000');"
             " Сообщить('2024.01.15 12:30:00'); Сообщить(Д + 3600); Сообщить('20240116' - Д);"
             " Сообщить(Год(Д) + Месяц(Д) + День(Д)); Сообщить('00010101' = Дата(1, 1, 1));",
             "15.01.2024 0:00:00\n15.01.2024 12:00:00\n15.01.2024 12:30:00\n15.01.2024 1:00:00\n"
             "86400\n2040\nДа\n",
             "", 0},
        Case{"CharsRussian",
             "Сообщить(КодСимвола(Символы.ПС)); Сообщить(КодСимвола(Символы.ВК));"
             " Сообщить(КодСимвола(Символы.Таб)); Сообщить(КодСимвола(Символы.НПП));",
             "10\n13\n9\n160\n", "", 0},
        Case{"CharsEnglish",
             "Message(CharCode(Chars.LF)); Message(CharCode(Chars.CR)); "
             "Message(CharCode(Chars.Tab));",
             "10\n13\n9\n", "", 0},
        // Assignment, a loop, a bare argument a procedure or a component may
        // fill: each declares the variable it names.
        Case{"WhatDeclaresAVariable",
             "Процедура Заполнить(Выход) Выход = \"заполнено\"; КонецПроцедуры\n"
             "Заполнить(Результат); Сообщить(Результат);\n"
             "к = Новый(\"AddIn.DataHelper\"); к.ValueToString(Байты, 258);"
             " Сообщить(Байты);\n"
             "С = Новый Структура(\"А\", 1); С.Свойство(\"А\", Значение); Сообщить(Значение);\n"
             "Для Индекс = 1 По 1 Цикл КонецЦикла; Сообщить(Индекс);\n"
             "Для Каждого Элемент Из Новый Массив(1) Цикл КонецЦикла;"
             " Сообщить(Элемент = Неопределено);",
             "заполнено\n02010000\n1\n2\nДа\n", "", 0}),
    Name());

// A double no decimal holds (here the NaN image) stops the statement that
// brought it back.
INSTANTIATE_TEST_SUITE_P(
    Overflow, Pasted,
    ::testing::Values(
        Case{"NotANumberFromAComponent",
             "h = Новый(\"AddIn.DataHelper\"); d = 0;\nh.СтрокуВДробное(\"000000000000F87F\", d);"
             " Сообщить(\"not reached\");",
             "", "Error: Number out of range [pcsc1c] (0x8002000A) at 2:3\n", 1},
        Case{"BeyondThirtyEightDigits",
             "x = 99999999999999999999999999999999999999;\n"
             "Попытка x = x + 1; Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\nx = x * x;",
             "Значение числа выходит за допустимые пределы\n",
             "Error: Number out of range [pcsc1c] (0x8002000A) at 3:7\n", 1}),
    Name());

INSTANTIATE_TEST_SUITE_P(
    Builtins, Pasted,
    ::testing::Values(
        Case{
            "NumbersRussian",
            "Сообщить(Цел(7.9)); Сообщить(Цел(-7.9)); Сообщить(Окр(2.675, 2)); Сообщить(Окр(-2.5));"
            " Сообщить(Окр(1250, -2)); Сообщить(Окр(2.5, 0, РежимОкругления.Окр15как10));"
            " Сообщить(Макс(3, 7.5, -1)); Сообщить(Мин(3, 7.5, -1)); Сообщить(Макс(\"а\", \"б\"));",
            "7\n-7\n2.68\n-3\n1300\n2\n7.5\n-1\nб\n", "", 0},
        Case{"NumbersEnglish",
             "Message(Int(7.9)); Message(Round(2.675, 2)); Message(Round(2.5, 0, "
             "RoundMode.Round15as10));"
             " Message(Max(3, 7.5)); Message(Min(3, 7.5));",
             "7\n2.68\n2\n7.5\n3\n", "", 0},
        Case{"StringsRussian",
             "Сообщить(СтрЗаменить(\"а-б-в\", \"-\", \"+\"));"
             " Сообщить(СтрШаблон(\"%1 из %2, %3%%\", 1, \"двух\", 50));"
             " М = СтрРазделить(\"а,б,,в\", \",\"); Сообщить(М.Количество());"
             " Сообщить(СтрСоединить(М, \"|\"));"
             " Сообщить(СтрРазделить(\"а,б,,в\", \",\", Ложь).Количество());"
             " Сообщить(СтрНачинаетсяС(\"Привет\", \"При\"));"
             " Сообщить(СтрЗаканчиваетсяНа(\"Привет\", \"вет\")); Сообщить(Символ(1046) + "
             "Символ(65));"
             " Сообщить(КодСимвола(\"Ж\")); Сообщить(КодСимвола(\"аЖ\", 2));"
             " Сообщить(СтрЧислоСтрок(\"а\" + Символы.ПС + \"б\"));",
             "а+б+в\n1 из двух, 50%\n4\nа|б||в\n3\nДа\nДа\nЖA\n1046\n1046\n2\n", "", 0},
        Case{"StringsEnglish",
             "Message(StrReplace(\"a-b\", \"-\", \"+\")); Message(StrTemplate(\"%1/%2\", 1, 2));"
             " Message(StrConcat(StrSplit(\"a b c\", \" \"), \",\"));"
             " Message(StrLineCount(\"a\" + Chars.LF + \"b\"));"
             " Message(StrGetLine(\"a\" + Chars.LF + \"b\", 2)); Message(StrStartsWith(\"abc\", "
             "\"ab\"));"
             " Message(StrEndsWith(\"abc\", \"bc\")); Message(Char(65)); Message(CharCode(\"A\"));",
             "a+b\n1/2\na,b,c\n2\nb\nДа\nДа\nA\n65\n", "", 0},
        Case{"NumberReadsPlainDecimalsOnly",
             "Сообщить(Число(\" 1 234,50 \")); Сообщить(Число(\"-0.125\"));"
             " Для Каждого Т Из СтрРазделить(\"1e5;1.2.3;;12а\", \";\") Цикл"
             " Попытка Число(Т); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки; КонецЦикла;",
             "1234.5\n-0.125\n"
             "Преобразование значения к типу Число не может быть выполнено\n"
             "Преобразование значения к типу Число не может быть выполнено\n"
             "Преобразование значения к типу Число не может быть выполнено\n"
             "Преобразование значения к типу Число не может быть выполнено\n",
             "", 0},
        Case{"StartsWithNothingIsRefused",
             "Попытка СтрНачинаетсяС(\"а\", \"\"); Исключение Сообщить(ОписаниеОшибки()); "
             "КонецПопытки;",
             "Недопустимое значение параметра (параметр номер '2')\n", "", 0},
        Case{"TypesRussian",
             "Сообщить(ТипЗнч(1) = Тип(\"Число\")); Сообщить(ТипЗнч(\"\") = Тип(\"Строка\"));"
             " Сообщить(ТипЗнч(Новый Массив) = Тип(\"Массив\"));"
             " Сообщить(ТипЗнч(Неопределено) = Тип(\"Неопределено\"));"
             " Сообщить(ТипЗнч(Новый Структура) = Тип(\"Structure\"));"
             " Сообщить(ТипЗнч(ТекущаяДата()) = Тип(\"Дата\")); Сообщить(ТипЗнч(1) = "
             "Тип(\"Строка\"));"
             " к = Новый(\"AddIn.Crypto\"); Сообщить(ТипЗнч(к) = Тип(\"AddIn.Crypto\"));"
             " Сообщить(ТипЗнч(к));",
             "Да\nДа\nДа\nДа\nДа\nДа\nНет\nДа\nAddIn.Crypto\n", "", 0},
        Case{"TypesEnglish",
             "Message(TypeOf(1) = Type(\"Number\")); Message(TypeOf(New Map) = Type(\"Map\"));"
             " Message(TypeOf(\"x\")); Message(Type(\"Array\"));",
             "Да\nДа\nString\nArray\n", "", 0},
        Case{"DatesRussian",
             "Д = Дата(2024, 1, 15, 12, 30, 5); Сообщить(Д); Сообщить(Дата(2024, 2, 29));"
             " Сообщить(Дата(\"20240115\")); Сообщить(Год(Д)); Сообщить(Месяц(Д)); "
             "Сообщить(День(Д));"
             " Попытка Д = Дата(2023, 2, 29); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;"
             " Сообщить(ТекущаяДата() > Дата(2020, 1, 1));",
             "15.01.2024 12:30:05\n29.02.2024 0:00:00\n15.01.2024 0:00:00\n2024\n1\n15\n"
             "Недопустимое значение параметра (параметр номер '1')\nДа\n",
             "", 0},
        Case{"DatesEnglish",
             "D = Date(2024, 1, 15); Message(Year(D)); Message(Month(D)); Message(Day(D));"
             " Message(Date(\"20240115120000\")); Message(CurrentDate() > D);",
             "2024\n1\n15\n15.01.2024 12:00:00\nДа\n", "", 0},
        Case{"FormatRussian",
             "Сообщить(Формат(1234567.891, \"ЧДЦ=2\")); Сообщить(Формат(1234567.891, \"ЧДЦ=2; "
             "ЧГ=0\"));"
             " Сообщить(Формат(0.5, \"ЧДЦ=0\")); Сообщить(Формат(-0.125, \"ЧДЦ=2\"));"
             " Д = Дата(2024, 1, 5, 9, 5, 3); Сообщить(Формат(Д, \"ДФ=dd.MM.yyyy\"));"
             " Сообщить(Формат(Д, \"ДФ='yyyy-MM-dd HH:mm:ss'\")); Сообщить(Формат(Д, \"ДЛФ=D\"));"
             " Сообщить(Формат(Д, \"ДЛФ=T\")); Сообщить(Формат(Д, \"ДЛФ=DT\"));"
             " Сообщить(\"[\" + Формат(Дата(1, 1, 1), \"ДЛФ=D\") + \"]\");"
             " Сообщить(Формат(Истина, \"БИ=да; БЛ=нет\"));",
             "1\u00A0234\u00A0567.89\n1234567.89\n1\n-0.13\n05.01.2024\n2024-01-05 09:05:03\n"
             "05.01.2024\n9:05:03\n05.01.2024 9:05:03\n[]\nда\n",
             "", 0},
        Case{"FormatEnglish",
             "Message(Format(1234.5, \"NFD=2; NG=0\")); Message(Format(7, \"ND=3; NLZ=\"));"
             " Message(Format(Date(2024, 1, 5), \"DF=yyyyMMdd\"));"
             " Message(Format(Date(2024, 1, 5), \"DLF=DD\"));",
             "1234.50\n007\n20240105\nJanuary 5, 2024\n", "", 0},
        Case{"ValueIsFilledRussian",
             "Сообщить(ЗначениеЗаполнено(0)); Сообщить(ЗначениеЗаполнено(1));"
             " Сообщить(ЗначениеЗаполнено(\"  \")); Сообщить(ЗначениеЗаполнено(\"а\"));"
             " Сообщить(ЗначениеЗаполнено(Неопределено)); Сообщить(ЗначениеЗаполнено(Дата(1, 1, "
             "1)));"
             " Сообщить(ЗначениеЗаполнено(Новый Массив));",
             "Нет\nДа\nНет\nДа\nНет\nНет\nНет\n", "", 0},
        Case{"ValueIsFilledEnglish",
             "Message(ValueIsFilled(0)); Message(ValueIsFilled(\"a\"));"
             " Message(ValueIsFilled(New Structure(\"A\", 1)));",
             "Нет\nДа\nДа\n", "", 0},
        Case{"RaiseAndErrorInfoRussian",
             "Попытка ВызватьИсключение \"своя\"; Исключение"
             " Сообщить(ИнформацияОбОшибке().Описание); КонецПопытки;",
             "своя\n", "", 0},
        Case{"RaiseAndErrorInfoEnglish",
             "Try Raise \"own\"; Except Message(ErrorInfo().Description); EndTry;", "own\n", "",
             0}),
    Name());

// What the host refuses before the first statement runs, and how it names
// it: a construct of 1C it does not have, or a variable nothing declared.
INSTANTIATE_TEST_SUITE_P(
    Refused, Pasted,
    ::testing::Values(Case{"UndeclaredVariable", "Сообщить(1);\nСообщить(Опечатка);", "",
                           "Syntax error: 2:10: Variable not defined (Опечатка)\n", 2},
                      // Read before the assignment that would declare it, as the compiler
                      // reads the module: in the order it is written.
                      Case{"ReadBeforeItsAssignment", "Сообщить(x);\nx = 1;", "",
                           "Syntax error: 1:10: Variable not defined (x)\n", 2},
                      Case{"Goto", "Перейти ~Метка;\n~Метка:", "",
                           "Syntax error: 1:9: not supported by pcsc1c: labels and Goto\n", 2},
                      Case{"NewOfATypeTheHostHasNot", "Т = Новый ТаблицаЗначений;", "",
                           "Syntax error: 1:11: not supported by pcsc1c: Новый ТаблицаЗначений\n",
                           2},
                      Case{"GlobalContextObject", "Сообщить(ЭтаФорма);", "",
                           "Syntax error: 1:10: not supported by pcsc1c: ЭтаФорма\n", 2},
                      Case{"GlobalContextFunction", "Предупреждение(\"x\");", "",
                           "Syntax error: 1:1: not supported by pcsc1c: Предупреждение\n", 2},
                      Case{"ExtensionAnnotation", "&Перед(\"П\") Процедура П() КонецПроцедуры", "",
                           "Syntax error: 1:1: not supported by pcsc1c: &Перед\n", 2},
                      Case{"OtherDirective", "#Использовать lib", "",
                           "Syntax error: 1:1: not supported by pcsc1c: #Использовать\n", 2},
                      Case{"AsyncProcedure", "Async Procedure P() EndProcedure", "",
                           "Syntax error: 1:1: not supported by pcsc1c: Async\n", 2},
                      Case{"AsyncProcedureAfterItsAnnotation",
                           "&НаКлиенте\nАсинх Процедура П() КонецПроцедуры", "",
                           "Syntax error: 2:1: not supported by pcsc1c: Асинх\n", 2},
                      Case{"UnclosedCondition", "#If Client Then\nMessage(1);", "",
                           "Syntax error: 1:1: #If without #EndIf\n", 2},
                      Case{"UnknownPreprocessorSymbol", "#Если Планшет Тогда\n#КонецЕсли", "",
                           "Syntax error: 1:1: unknown preprocessor symbol Планшет\n", 2},
                      Case{"UnterminatedMultiLineString", "Т = \"первая\nвторая\";", "",
                           "Syntax error: 1:5: unterminated string literal\n", 2},
                      Case{"ImpossibleDate", "Д = '20230229';", "",
                           "Syntax error: 1:5: invalid date literal\n", 2}),
    Name());

// The host's own messages follow the locale's language, as the platform's
// do: the same failures under a Russian locale.
struct LocaleCase {
  // Becomes the test's name through the lambda at the end of the table, so it has to follow
  // GoogleTest's rules for names.
  const char* name;
  // Starts at 1:1 and is given to the host as it stands, so the positions in the expected errors
  // can be counted directly in this string.
  std::string script;
  // The complete text, with the newline at the end, because it is compared for equality. A change
  // of wording in the host has to be repeated here.
  std::string russian;  // standard error under ru_RU.UTF-8
  std::string english;  // and under en_US.UTF-8
  // One value for both locales: the language may change the words of a failure but not its
  // outcome.
  int exitCode;
};

// Reports name the row and leave out the script and both messages.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

// Just the description is translated. The leading "Syntax error:" or "Error:", the source in
// brackets, the code and the position are equal in both columns, so a tool that reads them does
// not depend on the locale.
class HostMessages : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(HostMessages, FollowTheLocalesLanguage) {
  const LocaleCase& c = GetParam();
  // The first pair names std::pair so that the element type of the list can be deduced; the
  // second, in plain braces, takes that type over. With two bare brace lists the loop would not
  // compile.
  for (const auto& [locale, err] :
       {std::pair{"ru_RU.UTF-8", c.russian}, {"en_US.UTF-8", c.english}}) {
    // Each locale gets a fresh process, because the language comes from the environment the host
    // is started with. The script goes in through -e, so no file is needed.
    const ProcessResult r = RunProcess(kHost, {"-e", c.script}, {}, {{"LANG", locale}});
    // EXPECT and not ASSERT, so that a mismatch in the first locale does not keep the second from
    // running. The locale is printed since both passes share this line.
    EXPECT_EQ(r.err, err) << locale;
    EXPECT_EQ(r.exitCode, c.exitCode) << locale;
  }
}

// Positions can be checked by counting. "Если 1 Тогда" has 12 characters, so the end of the module
// is at 1:13. In x = Новый ТаблицаЗначений the type name starts at column 11, and in x = 1 / 0 the
// sign is at 7. Words quoted from the script keep the spelling used there: the English message
// still expects 'КонецЕсли' because the block was opened with Если. The first four rows are
// refused before running and exit with 2; the last two fail while running and exit with 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostMessages,
    ::testing::Values(
        LocaleCase{"UndeclaredVariable", "x = y;",
                   "Syntax error: 1:5: Переменная не определена (y)\n",
                   "Syntax error: 1:5: Variable not defined (y)\n", 2},
        LocaleCase{"NotSupported", "x = Новый ТаблицаЗначений;",
                   "Syntax error: 1:11: не поддерживается в pcsc1c: Новый ТаблицаЗначений\n",
                   "Syntax error: 1:11: not supported by pcsc1c: Новый ТаблицаЗначений\n", 2},
        LocaleCase{"UnclosedBlock", "Если 1 Тогда",
                   "Syntax error: 1:13: ожидается 'ИначеЕсли' или 'Иначе' или 'КонецЕсли', чтобы "
                   "закрыть 'Если' из 1:1, найдено: конец модуля\n",
                   "Syntax error: 1:13: expected 'ИначеЕсли' or 'Иначе' or 'КонецЕсли' to close "
                   "'Если' from 1:1, found end of script\n",
                   2},
        LocaleCase{"UnknownProcedure", "Неизвестная();",
                   "Syntax error: 1:1: процедура или функция с указанным именем не определена: "
                   "Неизвестная\n",
                   "Syntax error: 1:1: procedure or function not defined: Неизвестная\n", 2},
        LocaleCase{"UnknownMethod", "к = Новый(\"AddIn.Crypto\"); к.Nope();",
                   "Error: Метод объекта не обнаружен (Nope) [pcsc1c] (0x80020006) at 1:30\n",
                   "Error: Method not found: Nope [pcsc1c] (0x80020006) at 1:30\n", 1},
        LocaleCase{"DivisionByZero", "x = 1 / 0;",
                   "Error: Деление на 0 [pcsc1c] (0x80020012) at 1:7\n",
                   "Error: Division by zero [pcsc1c] (0x80020012) at 1:7\n", 1}),
    [](const ::testing::TestParamInfo<LocaleCase>& row) { return std::string(row.param.name); });

// Numbers are decimals read the same under every locale, printed with the
// locale's separator, and handed to components as integers when whole and
// as doubles otherwise.
struct NumberCase {
  const char* name;
  // Each script here has to run without any error, so a row carries no error text and no exit
  // code; the test demands an empty standard error and 0.
  std::string script;
  // Differs from the English column in the decimal separator alone: 0,5 against 0.5. Rows that
  // print whole numbers or byte images have those lines equal in both columns, and the no-break
  // space between groups of digits is the same as well.
  std::string russian;  // standard output under ru_RU.UTF-8
  std::string english;  // and under en_US.UTF-8
};

// Needed for this type too, since the overload for LocaleCase does not apply to it.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

// Kept apart from HostMessages because the two compare different streams: here the locale shows in
// standard output, there in standard error.
class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, AreDecimalsPrintedAfterTheLocale) {
  const NumberCase& c = GetParam();
  for (const auto& [locale, out] :
       {std::pair{"ru_RU.UTF-8", c.russian}, {"en_US.UTF-8", c.english}}) {
    const ProcessResult r = RunProcess(kHost, {"-e", c.script}, {}, {{"LANG", locale}});
    EXPECT_EQ(r.out, out) << locale;
    // Checked as well as the output, so that a warning about an unusable locale, or any other
    // stray line, fails the test.
    EXPECT_EQ(r.err, "") << locale;
    EXPECT_EQ(r.exitCode, 0) << locale;
  }
}

// The sums would betray binary arithmetic. As doubles 0.1 + 0.2 is not equal to 0.3, and a
// thousand additions of 0.01 miss 10; as decimals both comparisons print Да. Zeros at the end of a
// fraction are not shown, so 1.1 * 1.1 prints 1.21 and 100 * 1.15 prints 115. Division has to stop
// somewhere, and its last digit is rounded: 2 / 3 ends in 7. Число accepts a comma and a point
// alike, so "1,5" and "2.5" add up to 4. A double that comes back becomes a short decimal, hence
// 1234.56 * 100 is exactly 123456.
INSTANTIATE_TEST_SUITE_P(
    Cases, Numbers,
    ::testing::Values(
        NumberCase{"LiteralsReadTheSame", "Сообщить(0.5 * 2); Сообщить(0.5); Message(1.25 + 1);",
                   "1\n0,5\n2,25\n", "1\n0.5\n2.25\n"},
        NumberCase{"DecimalNotBinary",
                   "Сообщить(0.1 + 0.2 = 0.3); Сообщить(0.1 + 0.2); Сообщить(Окр(2.675, 2));"
                   " Сообщить(1.1 * 1.1); Сообщить(100 * 1.15);",
                   "Да\n0,3\n2,68\n1,21\n115\n", "Да\n0.3\n2.68\n1.21\n115\n"},
        // Money keeps its cents however many times it is added up.
        NumberCase{
            "MoneyKeepsItsCents",
            "Сумма = 0; Для Н = 1 По 1000 Цикл Сумма = Сумма + 0.01; КонецЦикла;"
            " Сообщить(Сумма); Сообщить(Сумма = 10); Сообщить(123456789012345678.99 + 0.01);",
            "10\nДа\n123456789012345679\n", "10\nДа\n123456789012345679\n"},
        NumberCase{"DivisionRoundsAtAFixedPrecision",
                   "Сообщить(1 / 3); Сообщить(2 / 3); Сообщить(10 / 4); Сообщить(7.5 % 2);",
                   "0,33333333333333333333333333333333333333\n"
                   "0,66666666666666666666666666666666666667\n2,5\n1,5\n",
                   "0.33333333333333333333333333333333333333\n"
                   "0.66666666666666666666666666666666666667\n2.5\n1.5\n"},
        NumberCase{"StringAndNumberConvert",
                   "Сообщить(Строка(1.5)); Сообщить(\"\" + 2.5); Сообщить(Число(\"1,5\") + "
                   "Число(\"2.5\"));"
                   " Сообщить(Формат(1234.5, \"ЧДЦ=2\"));",
                   "1,5\n2,5\n4\n1\u00A0234,50\n", "1.5\n2.5\n4\n1\u00A0234.50\n"},
        // The double's memory image: a fraction crosses as a double, a whole
        // number as an integer, which DataHelper stores as a double itself.
        NumberCase{"FractionsCrossToComponentsAsDoubles",
                   "h = Новый(\"AddIn.DataHelper\"); r = \"-\"; h.ДробноеВСтроку(r, 1234.56);"
                   " Сообщить(r); h.ДробноеВСтроку(r, 0.5); Сообщить(r); d = 0;"
                   " h.СтрокуВДробное(\"0AD7A3703D4A9340\", d); Сообщить(d); Сообщить(d * 100);",
                   "0AD7A3703D4A9340\n000000000000E03F\n1234,56\n123456\n",
                   "0AD7A3703D4A9340\n000000000000E03F\n1234.56\n123456\n"}),
    [](const ::testing::TestParamInfo<NumberCase>& row) { return std::string(row.param.name); });

// DataHelper's ЧислоВСтроку takes integers only, so it tells the kinds
// apart: a whole number in 32 bits goes as an integer however it was
// computed, anything else as a double, which it refuses.
TEST(NumbersToComponents, WholeAndInRangeAsIntegersTheRestAsDoubles) {
  const ProcessResult r = RunProcess(kHost,
                                     {"--keep-going", "-e",
                                      "h = Новый(\"AddIn.DataHelper\"); r = \"-\";\n"
                                      "h.ЧислоВСтроку(r, 2.0); Сообщить(r);\n"
                                      "h.ЧислоВСтроку(r, -2147483648); Сообщить(r);\n"
                                      "h.ЧислоВСтроку(r, 5 / 2 * 2); Сообщить(r);\n"
                                      "h.ЧислоВСтроку(r, 2147483648);\n"
                                      "h.ЧислоВСтроку(r, 2.5);\n"},
                                     {}, {{"LANG", "ru_RU.UTF-8"}});
  // Four bytes with the lowest first: 2 is 02000000 and 5 is 05000000. The lowest 32-bit number,
  // -2147483648, gives 00000080 and shows that the range is used to its very end.
  EXPECT_EQ(r.out, "02000000\n00000080\n05000000\n");
  EXPECT_EQ(r.err,
            "Error: Недопустимый параметр [DataHelper] (0x80004005) at 5:3\n"
            "Error: Недопустимый параметр [DataHelper] (0x80004005) at 6:3\n");
  // Carrying on does not hide the failures: the run still ends with 1.
  EXPECT_EQ(r.exitCode, 1);
}

// --help names what the host runs, in both spellings.
TEST(HostHelp, ListsTheStatementsAndBuiltins) {
  // Asks for help alone, with no script, and expects it on standard output with exit code 0, since
  // help that was asked for is not an error.
  const ProcessResult r = RunProcess(kHost, {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // Most entries join the Russian and the English spelling with a slash and are searched for in
  // just that form, so the help text must print the pair together. The list is a sample across
  // statements, functions, collections, constants and preprocessor lines, not the full set.
  for (const char* name :
       {"Если/If", "Для Каждого", "Попытка/Try", "ВызватьИсключение/Raise", "Цел/Int", "Окр/Round",
        "СтрШаблон/StrTemplate", "ТипЗнч/TypeOf", "Формат/Format",
        "ЗначениеЗаполнено/ValueIsFilled", "Массив/Array", "Соответствие/Map", "Свойство/Property",
        "Символы/Chars", "ПС/LF", "#Область/#Region", "ИнформацияОбОшибке/ErrorInfo"}) {
    // Prints the missing name and the whole help text, because a failed search by itself would
    // show just two numbers. The loop goes on, so one run reports all the names that are missing.
    EXPECT_NE(r.out.find(name), std::string::npos) << name << " not in\n" << r.out;
  }
}

}  // namespace
}  // namespace pcsc1c::testing
