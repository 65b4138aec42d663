// The 1C language the host runs, end to end through the real binary: one
// snippet per construct, in both spellings, with what it must print and
// the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;

using Case = SnippetCase;

// The fixture holds no state: a script creates its own components and defines its own procedures,
// so rows can be added, dropped or reordered without touching the others.
class Language : public ::testing::TestWithParam<Case> {};

// Errors come in two wordings, and the rows check both. What a script reads with ОписаниеОшибки or
// ErrorDescription is the platform's Russian text, whichever spelling the script uses, and it is
// empty again once the handler is over. What the host writes to stderr is English with source,
// code and position. A call to c.Nope() thus reads "Метод объекта не обнаружен (Nope)" when
// caught, and "Method not found: Nope [pcsc1c] (0x80020006) at 3:5" when reported.
TEST_P(Language, RunsAsIn1C) {
  const Case& c = GetParam();
  // The inner braces fill the parameter type declared in process.h by position, so a field added
  // or moved there has to be matched here.
  ExpectScriptRun(kHost, {{}, c.keepGoing, c.script, c.out, c.err, c.exitCode});
}

// What the platform shows for a failed component method: the method named
// in Russian, then what the component said.
const std::string kDesFailed = "Ошибка при вызове метода контекста (Des): Invalid parameter";

INSTANTIATE_TEST_SUITE_P(
    Constructs, Language,
    ::testing::Values(
        Case{"IfElsIfElseRussian",
             "Для н = 1 По 3 Цикл\n"
             "  Если н = 1 Тогда Сообщить(\"один\");\n"
             "  ИначеЕсли н = 2 Тогда Сообщить(\"два\");\n"
             "  Иначе Сообщить(\"много\") КонецЕсли;\n"
             "КонецЦикла;",
             "один\nдва\nмного\n", "", 0},
        Case{"IfElsIfElseEnglish",
             "For n = 1 To 3 Do\n"
             "  If n = 1 Then Message(\"one\"); ElsIf n = 2 Then Message(\"two\");\n"
             "  Else Message(\"many\"); EndIf;\n"
             "EndDo;",
             "one\ntwo\nmany\n", "", 0},
        Case{"KeywordsIgnoreCase",
             "если истина тогда сообщить(1); конецесли; IF NOT FALSE THEN MESSAGE(2) ENDIF",
             "1\n2\n", "", 0},
        Case{
            "WhileWithBreakAndContinue",
            "i = 0; Пока Истина Цикл i = i + 1; Если i % 2 = 0 Тогда Продолжить; КонецЕсли;"
            " Если i > 7 Тогда Прервать; КонецЕсли; Сообщить(i); КонецЦикла; Сообщить(\"i=\" + i);",
            "1\n3\n5\n7\ni=9\n", "", 0},
        Case{"WhileEnglish", "i = 3; While i > 0 Do Message(i); i = i - 1; EndDo;", "3\n2\n1\n", "",
             0},
        Case{"ForCounterEndsPastTheLimit",
             "Для i = 5 По 4 Цикл Сообщить(\"never\"); КонецЦикла; Для i = 1 По 2 Цикл КонецЦикла;"
             " Сообщить(i);",
             "3\n", "", 0},
        Case{"ArithmeticAndPrecedence",
             "Сообщить(1 + 2 * 3); Сообщить((1 + 2) * 3); Сообщить(7 % 3); Сообщить(7 / 2);"
             " Сообщить(-(2 - 5)); Сообщить(0.1 + 0.2); Сообщить(2147483647 + 1);",
             "7\n9\n1\n3.5\n3\n0.3\n2147483648\n", "", 0},
        Case{
            "ComparisonsAndLogic",
            "Сообщить(1 < 2 И 2 <= 2 И 3 > 2 И 3 >= 4); Сообщить(\"a\" <> \"b\" ИЛИ Ложь);"
            " Сообщить(НЕ 1 = 1); Message(True And Not False); Сообщить(Неопределено = Undefined);",
            "Нет\nДа\nНет\nДа\nДа\n", "", 0},
        // The right side is not evaluated once the left decides.
        Case{"LogicShortCircuits",
             "Функция Громко() Сообщить(\"evaluated\"); Возврат Истина; КонецФункции\n"
             "Если Ложь И Громко() Тогда КонецЕсли; Если Истина ИЛИ Громко() Тогда КонецЕсли;"
             " Сообщить(\"done\");",
             "done\n", "", 0},
        Case{"TernaryEvaluatesOneSide",
             "Сообщить(?(1 > 2, \"да\", \"нет\")); x = ?(Истина, 1, 1 / 0); Сообщить(x);",
             "нет\n1\n", "", 0},
        Case{"StringsJoinTheTextOfNumbers",
             "Сообщить(\"Итого: \" + 2 + 3); Сообщить(\"say \"\"hi\"\"\"); Сообщить(\"\" + 1.5);",
             "Итого: 23\nsay \"hi\"\n1.5\n", "", 0},
        Case{"StringBuiltinsRussian",
             "с = \"  Привет, мир  \"; Сообщить(СтрДлина(с)); Сообщить(\"[\" + СокрЛП(с) + \"]\");"
             " Сообщить(СтрНайти(с, \"мир\")); Сообщить(СтрНайти(с, \"нет\"));"
             " Сообщить(Сред(\"абвгд\", 2, 3)); Сообщить(Сред(\"абвгд\", 4));"
             " Сообщить(Лев(\"абвгд\", 2)); Сообщить(Прав(\"абвгд\", 2)); Сообщить(ВРег(\"ёжZ\"));"
             " Сообщить(НРег(\"ЁЖz\"));",
             "15\n[Привет, мир]\n11\n0\nбвг\nгд\nаб\nгд\nЁЖZ\nёжz\n", "", 0},
        Case{"StringBuiltinsEnglish",
             "Message(StrLen(\"abc\")); Message(Left(\"abc\", 5)); Message(Right(\"abc\", 0) + "
             "\"|\");"
             " Message(Upper(\"a\") + Lower(\"B\")); Message(TrimL(\" a \") + TrimR(\" b \") + "
             "\"|\");",
             "3\nabc\n|\nAb\na  b|\n", "", 0},
        Case{
            "NumberAndStringConversions",
            "Сообщить(Число(\"12.5\") * 2); Сообщить(Число(\" 7 \") + 1); Сообщить(Строка(Истина));"
            " Сообщить(Строка(42) + Строка(Неопределено) + \"|\"); Message(Number(\"-3\"));",
            "25\n8\nДа\n42|\n-3\n", "", 0},
        Case{"FormatIntegers",
             "Сообщить(Формат(1234567, \"ЧГ=0\")); Сообщить(Формат(5, \"ЧЦ=3; ЧВН=\"));"
             " Сообщить(Формат(0, \"ЧН=ноль\")); Сообщить(\"[\" + Формат(0) + \"]\");"
             " Message(Format(1234, \"NG=0\")); Сообщить(Формат(1234567));"
             " Сообщить(Формат(2.5, \"ЧДЦ=2\"));",
             "1234567\n005\nноль\n[]\n1234\n1\u00A0234\u00A0567\n2.50\n", "", 0},
        Case{"CurrentDateIsADate",
             "д = ТекущаяДата(); Сообщить(СтрДлина(Строка(д)) >= 17); Сообщить(д - д);"
             " Сообщить((д + 60) - д); Message(CurrentDate() >= д);",
             "Да\n0\n60\nДа\n", "", 0},

        // Procedures and functions.
        Case{"ProceduresStandAnywhereAndTakeReferences",
             "x = 1; Удвоить(x); Сообщить(x); Удвоить((x)); Сообщить(x); Удвоить(x + 0);"
             " Сообщить(x);\n"
             "Процедура Удвоить(Число) Число = Число * 2; КонецПроцедуры",
             "2\n2\n2\n", "", 0},
        Case{"ValParametersAreCopies",
             "Процедура П(Знач а, б) а = \"изменено\"; б = \"изменено\"; КонецПроцедуры\n"
             "x = \"x\"; y = \"y\"; П(x, y); Сообщить(x + \" \" + y);",
             "x изменено\n", "", 0},
        Case{"DefaultsAndGaps",
             "Function F(a, b = 10, c = \"c\") Return \"\" + a + b + c; EndFunction\n"
             "Message(F(1)); Message(F(1, , 3)); Message(F(1, 2));",
             "110c\n1103\n12c\n", "", 0},
        Case{"RecursionHasItsOwnLocals",
             "Функция Факториал(н) Если н <= 1 Тогда Возврат 1; КонецЕсли;"
             " м = н; р = Факториал(н - 1); Возврат м * р; КонецФункции\n"
             "Сообщить(Факториал(10));",
             "3628800\n", "", 0},
        Case{"ReturnLeavesLoopsAndProcedures",
             "Процедура П() Для i = 1 По 10 Цикл Если i = 3 Тогда Возврат; КонецЕсли;"
             " Сообщить(i); КонецЦикла; Сообщить(\"never\"); КонецПроцедуры\n"
             "П(); Сообщить(\"back\");",
             "1\n2\nback\n", "", 0},
        // Перем at module level is shared; what a procedure first assigns
        // is its own; the main code's variables stay the main code's.
        Case{"ModuleVariablesAndScoping",
             "Перем Счетчик;\n"
             "Процедура Шаг() Счетчик = Счетчик + 1; Главная = \"своя\"; Сообщить(Главная);"
             " КонецПроцедуры\n"
             "Счетчик = 0; Главная = 1; Шаг(); Шаг(); Сообщить(Счетчик); Сообщить(Главная);",
             "своя\nсвоя\n2\n1\n", "", 0},
        // What the main code assigns is not the procedure's to read, nor the
        // other way round: the module is refused before it runs.
        Case{"MainCodeVariablesAreNotAProceduresToRead",
             "Процедура П() Сообщить(Главная); КонецПроцедуры\nГлавная = 1; П();", "",
             "Syntax error: 1:24: Variable not defined (Главная)\n", 2},
        Case{"ProcedureVariablesAreNotTheMainCodesToRead",
             "Процедура П() Своя = 1; КонецПроцедуры\nП(); Message(\"run\"); Сообщить(Своя);", "",
             "Syntax error: 2:31: Variable not defined (Своя)\n", 2},
        Case{"LocalVarShadowsModuleVar",
             "Var X;\nProcedure P() Var X; X = \"local\"; EndProcedure\n"
             "X = \"module\"; P(); Message(X);",
             "module\n", "", 0},
        Case{"NamesIgnoreCase",
             "Процедура МояПроцедура(Знач Парам) Сообщить(парам); КонецПроцедуры моЯпроцедурА(5);",
             "5\n", "", 0},

        // Errors and the exception handler.
        Case{"TryCatchesAComponentFailure",
             "к = Новый(\"AddIn.Crypto\");\n"
             "Попытка\n"
             "  к.Des(\"XYZ\", \"0123456789ABCDEF\", -1, р);\n"
             "  Сообщить(\"not reached\");\n"
             "Исключение\n"
             "  Сообщить(ОписаниеОшибки());\n"
             "КонецПопытки;\n"
             "Сообщить(\"after\"); Сообщить(\"[\" + ОписаниеОшибки() + \"]\");",
             kDesFailed + "\nafter\n[]\n", "", 0},
        Case{"TryEnglishAndErrorsInsideProcedures",
             "Procedure Fail() c = New(\"AddIn.Crypto\"); c.Des(\"XYZ\", \"00\", -1, r); "
             "EndProcedure\n"
             "Try Fail(); Except Message(ErrorDescription()); EndTry;",
             kDesFailed + "\n", "", 0},
        Case{
            "HostFailuresInPlatformWords",
            "c = New(\"AddIn.Crypto\");\n"
            "Попытка c.Nope(); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
            "Попытка x = c.Nope; Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
            "Попытка x = 1 / 0; Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
            "Попытка x = New(\"AddIn.Nope\"); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;",
            "Метод объекта не обнаружен (Nope)\nПоле объекта не обнаружено (Nope)\nДеление на 0\n"
            "Тип не определен (AddIn.Nope)\n",
            "", 0},
        Case{"RaiseAndRethrow",
             "Попытка\n"
             "  Попытка ВызватьИсключение \"своя ошибка\"; Исключение ВызватьИсключение; "
             "КонецПопытки;\n"
             "Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
             "Raise \"uncaught\";",
             "своя ошибка\n", "Error: uncaught [pcsc1c] (0x80004005) at 4:1\n", 1},
        Case{"UncaughtFailureInAProcedureNamesItsLine",
             "Процедура П()\n  к = Новый(\"AddIn.Crypto\");\n  к.Des(\"XYZ\", \"00\", -1, р);\n"
             "КонецПроцедуры\nСообщить(1); П(); Сообщить(2);",
             "1\n", "Error: Invalid parameter [Hex2Bin] (0x80004005) at 3:5\n", 1},
        Case{"KeepGoingContinuesInsideTheBlock",
             "c = New(\"AddIn.Crypto\");\nДля i = 1 По 2 Цикл\n  c.Nope();\n  Сообщить(i);\n"
             "КонецЦикла;",
             "1\n2\n",
             "Error: Method not found: Nope [pcsc1c] (0x80020006) at 3:5\n"
             "Error: Method not found: Nope [pcsc1c] (0x80020006) at 3:5\n",
             1, true},
        Case{"KeepGoingLeavesTryToTheScript",
             "c = New(\"AddIn.Crypto\"); Попытка c.Nope(); Исключение Сообщить(\"caught\"); "
             "КонецПопытки;",
             "caught\n", "", 0, true},
        Case{"TypeErrors",
             "Попытка x = 1 + \"a\"; Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
             "Попытка Если \"a\" Тогда КонецЕсли; Исключение Сообщить(ОписаниеОшибки());"
             " КонецПопытки;\n"
             "x = 1 < \"a\";",
             "Преобразование значения к типу Число не может быть выполнено\n"
             "Преобразование значения к типу Булево не может быть выполнено\n",
             "Error: Only values of the same primitive type can be ordered [pcsc1c] (0x80020005) "
             "at 3:7\n",
             1},
        Case{"ProcedureUsedAsFunction", "Процедура П() КонецПроцедуры\nx = П();", "",
             "Error: Procedure used as a function: П [pcsc1c] (0x80020005) at 2:5\n", 1},
        Case{"WrongArgumentCounts",
             "Процедура П(а) КонецПроцедуры\n"
             "Попытка П(1, 2); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;\n"
             "Попытка П(); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;",
             "Слишком много фактических параметров (П)\nНедостаточно фактических параметров (П)\n",
             "", 0},
        // Endless recursion is refused before it takes the stack.
        Case{"RunawayRecursion",
             "Процедура П(н) П(н + 1); КонецПроцедуры\n"
             "Попытка П(1); Исключение Сообщить(ОписаниеОшибки()); КонецПопытки;",
             "Переполнение стека\n", "", 0},
        Case{"AttachAddIn",
             "Сообщить(ПодключитьВнешнююКомпоненту(\"AddIn.Crypto\"));"
             " Message(AttachAddIn(\"AddIn.NoSuchThing\"));"
             " Если ПодключитьВнешнююКомпоненту(\"AddIn.DataHelper\") Тогда"
             " х = Новый(\"AddIn.DataHelper\"); Сообщить(х); КонецЕсли;",
             "Да\nНет\nAddIn.DataHelper\n", "", 0},

        // Syntax errors stop the script before anything runs.
        Case{"UnclosedIf", "Сообщить(1);\nЕсли 1 Тогда\n  Сообщить(2);\n", "",
             "Syntax error: 4:1: expected 'ИначеЕсли' or 'Иначе' or 'КонецЕсли' to close 'Если' "
             "from 2:1, found end of script\n",
             2},
        Case{"UnclosedProcedure", "Procedure P()\n  Message(1);\nMessage(2);", "",
             "Syntax error: 3:12: expected 'EndProcedure' to close 'Procedure' from 1:1, found end "
             "of script\n",
             2},
        Case{"UnknownProcedure", "Сообщить(1);\nНеизвестная(2);", "",
             "Syntax error: 2:1: procedure or function not defined: Неизвестная\n", 2}));

}  // namespace
}  // namespace pcsc1c::testing
