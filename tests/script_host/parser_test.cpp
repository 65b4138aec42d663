/*
 * Feeds script text to Parse and checks the tree it returns, or the position and message of the
 * SyntaxError it throws. Other tests go around the parser: they build expression trees by hand,
 * deeper than Parse allows, and give them to the Interpreter, or just destroy them. The nesting
 * limit of 200 levels ties the tables together, with rows at 200 that must pass and rows at 201 or
 * far beyond that must fail. FoldCase, which maps names to lower case, is checked at the end.
 */
#include "parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "console.h"
#include "host_objects.h"
#include "interpreter.h"
#include "module_loader.h"
#include "names.h"
#include "trace.h"

namespace pcsc1c::script {
namespace {

using EK = Expr::Kind;
using SK = Stmt::Kind;

// Returns a reference into the script, so the script must outlive its use: a temporary passed here
// lasts until the end of the full expression. A wrong count is recorded as a failure, and at()
// throws on an empty script where plain indexing would be undefined.
const Stmt& Only(const Script& script) {
  EXPECT_EQ(script.statements.size(), 1u);
  return script.statements.at(0);
}

// Joins the copies without a separator, so a piece carries its own trailing space where the next
// one needs it. Zero times gives an empty string.
std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Far deeper than any stack holds when every level costs a recursion.
constexpr int kDeep = 20000;

TEST(Parser, ReadsAssignmentOfACreatedComponent) {
  const Script script = Parse("c = New(\"AddIn.Crypto\");");
  const Stmt& s = Only(script);
  EXPECT_EQ(s.kind, SK::Assign);
  EXPECT_EQ(s.name, u"c");
  // Both the value kind and the argument count are asserted, because the lines after them index
  // into args.
  ASSERT_EQ(s.value->kind, EK::New);
  ASSERT_EQ(s.value->args.size(), 1u);
  EXPECT_EQ(s.value->args[0]->kind, EK::Text);
  EXPECT_EQ(s.value->args[0]->text, u"AddIn.Crypto");
}

TEST(Parser, ReadsACallStatementWithEveryKindOfArgument) {
  // Six arguments, one of each form: text, bare variable, negative number, variable in
  // parentheses, nothing, and a plain number.
  const Script script = Parse("c.ШифрованиеDes(\"k\", d, -1, (r), , 7);");
  const Stmt& s = Only(script);
  ASSERT_EQ(s.kind, SK::Call);
  const Expr& call = *s.target;
  EXPECT_EQ(call.kind, EK::Call);
  EXPECT_EQ(call.text, u"ШифрованиеDes");
  EXPECT_EQ(call.object->kind, EK::Variable);
  EXPECT_EQ(call.object->text, u"c");
  ASSERT_EQ(call.args.size(), 6u);
  EXPECT_EQ(call.args[0]->kind, EK::Text);
  EXPECT_EQ(call.args[1]->kind, EK::Variable);
  EXPECT_FALSE(call.args[1]->parenthesized);
  EXPECT_EQ(call.args[2]->kind, EK::Integer);
  // The sign is folded into the literal: -1 arrives as an Integer node and not as a Unary one.
  EXPECT_EQ(call.args[2]->integer, -1);
  EXPECT_EQ(call.args[3]->kind, EK::Variable);
  // Parentheses leave no node of their own around a variable. The flag alone tells (r) from a bare
  // r.
  EXPECT_TRUE(call.args[3]->parenthesized);
  // An argument left out keeps its place as a null pointer, so code that walks args must test each
  // entry before using it.
  EXPECT_EQ(call.args[4], nullptr);
  EXPECT_EQ(call.args[5]->integer, 7);
}

TEST(Parser, TellsAnEmptyArgumentListFromOneLeftOut) {
  EXPECT_EQ(Only(Parse("c.M();")).target->args.size(), 0u);
  // Kept in a variable because args below refers into it; a temporary would be gone after that
  // statement. One comma separates two omitted arguments, so c.M(,) has two null entries while
  // c.M() has none.
  const Script script = Parse("c.M(,);");
  const auto& args = Only(script).target->args;
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], nullptr);
  EXPECT_EQ(args[1], nullptr);
}

TEST(Parser, ReadsPropertyAssignmentAndRead) {
  const Script script = Parse("c.Prop = x.Other; y = c.Prop;");
  ASSERT_EQ(script.statements.size(), 2u);
  const Stmt& set = script.statements[0];
  // The target is a Property node just like a property that is read; the statement kind says that
  // it is written.
  EXPECT_EQ(set.kind, SK::SetProp);
  EXPECT_EQ(set.target->kind, EK::Property);
  EXPECT_EQ(set.target->text, u"Prop");
  EXPECT_EQ(set.value->kind, EK::Property);
  EXPECT_EQ(set.value->text, u"Other");
  EXPECT_EQ(script.statements[1].value->kind, EK::Property);
}

TEST(Parser, AcceptsKeywordsAsMemberNames) {
  // After a dot a word is a plain member name, so Message and New lose their special meaning
  // there.
  const Script script = Parse("c.Message(1); x = c.New;");
  EXPECT_EQ(script.statements[0].target->text, u"Message");
  EXPECT_EQ(script.statements[1].value->text, u"New");
}

struct KeywordCase {
  const char* text;
  SK kind;
};

class ParserStatements : public ::testing::TestWithParam<KeywordCase> {};

// The text of the row is added to the failure message, since the kind alone does not tell which
// spelling broke.
TEST_P(ParserStatements, KnowBothSpellingsInAnyCase) {
  EXPECT_EQ(Only(Parse(GetParam().text)).kind, GetParam().kind) << GetParam().text;
}

// Rows mix letter case on purpose, as in сООБЩИТЬ and nEw. They also show where a semicolon may be
// missing: after the last statement of a block, as in Continue EndDo, and after a closing word
// that ends the script. Прервать stands inside a loop because outside one it is a syntax error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserStatements,
    ::testing::Values(KeywordCase{"Message(1);", SK::Call}, KeywordCase{"Сообщить(1);", SK::Call},
                      KeywordCase{"сООБЩИТЬ(1);", SK::Call}, KeywordCase{"Wait(1);", SK::Call},
                      KeywordCase{"x = Новый(\"A\");", SK::Assign},
                      KeywordCase{"x = nEw(\"A\");", SK::Assign},
                      KeywordCase{"Если 1 Тогда КонецЕсли;", SK::If},
                      KeywordCase{"IF 1 THEN ELSIF 2 THEN ELSE ENDIF;", SK::If},
                      KeywordCase{"пока 1 цикл конеццикла;", SK::While},
                      KeywordCase{"While 1 Do EndDo;", SK::While},
                      KeywordCase{"Для i = 1 По 2 Цикл Прервать; КонецЦикла;", SK::For},
                      KeywordCase{"For i = 1 To 2 Do Continue EndDo;", SK::For},
                      KeywordCase{"Попытка Исключение КонецПопытки;", SK::Try},
                      KeywordCase{"Try Except EndTry", SK::Try},
                      KeywordCase{"ВызватьИсключение \"x\";", SK::Raise},
                      KeywordCase{"raise;", SK::Raise}));

TEST(Parser, ReadsMethodsWhereverTheyStand) {
  // The call П(1) comes before the procedure it names, so a method has to be found even when it is
  // defined further down.
  const Script script = Parse(
      "Перем А Экспорт, Б;\n"
      "П(1);\n"
      "Процедура П(Знач x, y = 2) Экспорт\n  Перем z;\n  z = x;\nКонецПроцедуры\n"
      "Function F() Return 1; EndFunction\n");
  ASSERT_EQ(script.moduleVariables.size(), 2u);
  EXPECT_EQ(script.moduleVariables[1], u"Б");
  ASSERT_EQ(script.methods.size(), 2u);
  const Method& p = script.methods[0];
  EXPECT_FALSE(p.function);
  ASSERT_EQ(p.params.size(), 2u);
  EXPECT_TRUE(p.params[0].byValue);
  // Parameters are by reference unless marked Знач, so y reports false although it has a default.
  EXPECT_FALSE(p.params[1].byValue);
  ASSERT_NE(p.params[1].defaultValue, nullptr);
  EXPECT_EQ(p.params[1].defaultValue->integer, 2);
  // The declaration of z goes to locals and leaves no statement, which is why the body holds just
  // the assignment.
  ASSERT_EQ(p.locals.size(), 1u);
  EXPECT_EQ(p.body.size(), 1u);
  EXPECT_TRUE(script.methods[1].function);
  ASSERT_EQ(script.statements.size(), 1u);
  // A call without an object before it is a GlobalCall, unlike c.M(), which is a Call with an
  // object.
  EXPECT_EQ(script.statements[0].target->kind, EK::GlobalCall);
}

TEST(Parser, BindsOperatorsBy1CPrecedence) {
  // 1 + 2 * 3 = 7 ИЛИ НЕ a И b: ИЛИ at the top, = under it, * under +.
  const Script script = Parse("x = 1 + 2 * 3 = 7 ИЛИ НЕ a И b;");
  // The first = is the assignment; the one before 7 is a comparison inside the value.
  const Expr& top = *Only(script).value;
  ASSERT_EQ(top.kind, EK::Binary);
  EXPECT_EQ(top.op, Expr::Op::Or);
  const Expr& equal = *top.args[0];
  EXPECT_EQ(equal.op, Expr::Op::Equal);
  EXPECT_EQ(equal.args[0]->op, Expr::Op::Add);
  EXPECT_EQ(equal.args[0]->args[1]->op, Expr::Op::Multiply);
  // И binds tighter than ИЛИ, and НЕ tighter than И, so the right side reads as (НЕ a) И b. If НЕ
  // took the whole of a И b, this node would be Unary.
  const Expr& conjunction = *top.args[1];
  EXPECT_EQ(conjunction.op, Expr::Op::And);
  EXPECT_EQ(conjunction.args[0]->kind, EK::Unary);
  EXPECT_EQ(conjunction.args[0]->op, Expr::Op::Not);
}

struct IntegerCase {
  const char* text;
  std::int32_t value;
};

class ParserIntegers : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParserIntegers, CoversTheWholeRange) {
  const Script script = Parse(GetParam().text);
  const Expr& value = *Only(script).value;
  ASSERT_EQ(value.kind, EK::Integer);
  EXPECT_EQ(value.integer, GetParam().value);
}

// The lowest value needs its sign read together with the digits, because 2147483648 alone does not
// fit 32 bits. The expected value is written as -2147483647 - 1 for the same reason: it stays
// within int at each step.
INSTANTIATE_TEST_SUITE_P(Cases, ParserIntegers,
                         ::testing::Values(IntegerCase{"x = 0;", 0}, IntegerCase{"x = -0;", 0},
                                           IntegerCase{"x = -1;", -1},
                                           IntegerCase{"x = 2147483647;", 2147483647},
                                           IntegerCase{"x = -2147483648;", -2147483647 - 1}));

TEST(Parser, ReadsForEachIndexesAndCollections) {
  const Script script = Parse(
      "м = Новый Массив; с = Новый Структура(\"А, Б\", 1, 2);"
      " Для Каждого э Из м Цикл м[0] = э; КонецЦикла; For Each x In c Do EndDo;");
  ASSERT_EQ(script.statements.size(), 4u);
  const Expr& array = *script.statements[0].value;
  EXPECT_EQ(array.kind, EK::New);
  // Without parentheses the type name is stored in text and args stays empty, whereas
  // New("AddIn.Crypto") passes the name as an argument.
  EXPECT_EQ(array.text, u"Массив");
  EXPECT_TRUE(array.args.empty());
  // The list of keys is one text argument, followed by a value for each of the two keys.
  EXPECT_EQ(script.statements[1].value->args.size(), 3u);
  const Stmt& loop = script.statements[2];
  EXPECT_EQ(loop.kind, Stmt::Kind::ForEach);
  // A ForEach statement keeps the loop variable in name and the collection in value.
  EXPECT_EQ(loop.name, u"э");
  EXPECT_EQ(loop.value->text, u"м");
  ASSERT_EQ(loop.body.size(), 1u);
  // Writing to an element is a statement kind of its own, with an Index node as its target and the
  // array as that node's object.
  EXPECT_EQ(loop.body[0].kind, Stmt::Kind::SetIndex);
  EXPECT_EQ(loop.body[0].target->kind, EK::Index);
  EXPECT_EQ(loop.body[0].target->object->text, u"м");
  EXPECT_EQ(script.statements[3].kind, Stmt::Kind::ForEach);
}

TEST(Parser, AcceptsPlacementAnnotationsBeforeMethodsAndVariables) {
  // Two annotations in a row before one procedure are accepted, and a single annotation may stand
  // before Перем.
  const Script script = Parse(
      "&НаКлиенте Перем А; &НаСервере &НаКлиенте Процедура П() КонецПроцедуры"
      " &AtServerNoContext Function F() Return 1; EndFunction");
  EXPECT_EQ(script.moduleVariables.size(), 1u);
  EXPECT_EQ(script.methods.size(), 2u);
}

// A lone semicolon makes no statement, so of the whole text just the Message call is counted.
TEST(Parser, SkipsEmptyStatementsAndComments) {
  const Script script = Parse(";; // nothing\n Message(1); ; // more\n");
  EXPECT_EQ(script.statements.size(), 1u);
}

struct ErrorCase {
  std::string text;
  // Line and column both start at 1, and columns count characters, not bytes. In "ж = 1 + ;" the
  // letter is column 1 and the semicolon column 9, although the letter takes two bytes in UTF-8.
  Position where;
  const char* message;
};

// Parsing tokenizes first, so one table holds the lexer's errors too.
class SyntaxErrors : public ::testing::TestWithParam<ErrorCase> {};

// FAIL is reached when Parse returns normally. An exception of another type is not caught here, so
// GoogleTest reports it as a failure.
TEST_P(SyntaxErrors, ReportWhereAndWhat) {
  try {
    Parse(GetParam().text);
    FAIL() << "no error for " << GetParam().text;
  } catch (const SyntaxError& error) {
    EXPECT_EQ(error.where(), GetParam().where) << GetParam().text;
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

// For deep rows the column shows which token crosses the limit of 200. "Если 1 Тогда " has 13
// characters, so the 201st block starts at 200 * 13 + 1 = 2601. In "x = ((((" it is 4 + 200 + 1 =
// 205. In x = a.b.b the name after the 201st dot is at 5 + 400 + 2 = 407. Levels of different
// kinds add up: 100 parentheses and 101 links make 201. When a bracket closes around 200 finished
// links, the bracket itself is named, hence column 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyntaxErrors,
    ::testing::Values(
        ErrorCase{"x = \"open", {1, 5}, "unterminated string"},
        ErrorCase{"x = \"line\nbreak\"", {1, 5}, "unterminated string"},
        // Numbers keep 38 digits: one more is out of range.
        ErrorCase{"x = 999999999999999999999999999999999999999;", {1, 5}, "out of range"},
        ErrorCase{"x = 1000000000000000000000000000000000000000.5;", {1, 5}, "out of range"},
        ErrorCase{"x = 12ab;", {1, 7}, "after number"},
        ErrorCase{"x = 1.;", {1, 6}, "after number"},
        ErrorCase{"x = 1.5.2;", {1, 8}, "after number"},
        ErrorCase{"ж = 1 + ;", {1, 9}, "expected an expression"},
        ErrorCase{"x = 1 & 2;", {1, 7}, "expected an annotation name after '&'"},
        ErrorCase{"x = 1 # 2;", {1, 7}, "unexpected character '#'"},
        ErrorCase{"\n  #", {2, 3}, "not supported by pcsc1c: #"},
        ErrorCase{"Message(1)", {1, 11}, "expected ';', found end of script"},
        ErrorCase{"Message(1);\nMessage(2", {2, 10}, "expected ',' or ')'"},
        ErrorCase{"x;", {1, 2}, "expected '=' or a method call"},
        ErrorCase{"c.Prop;", {1, 7}, "expected '=' or a method call"},
        ErrorCase{"x = ;", {1, 5}, "expected an expression"},
        ErrorCase{"1 = x;", {1, 1}, "expected a statement"},
        ErrorCase{"c.M() = 1;", {1, 3}, "cannot assign"},
        ErrorCase{"(x) = 1;", {1, 1}, "expected a statement"},
        ErrorCase{"x = -;", {1, 6}, "expected an expression"},
        ErrorCase{"x = c.;", {1, 7}, "expected a property or method name"},
        ErrorCase{"c.M(1 2);", {1, 7}, "expected ',' or ')'"},
        ErrorCase{"x = Nope(1);", {1, 5}, "procedure or function not defined: Nope"},
        ErrorCase{"Процедура П() КонецПроцедуры\nпроцедура п() КонецПроцедуры",
                  {2, 11},
                  "already defined: п"},
        ErrorCase{"New = 1;", {1, 1}, "expected a statement"},
        ErrorCase{"x = New \"A\";", {1, 9}, "expected '(' after New"},
        ErrorCase{"x = New Thing;", {1, 9}, "not supported by pcsc1c: New Thing"},
        ErrorCase{"x = м[1;", {1, 8}, "expected ']'"},
        ErrorCase{"Для Каждого э м Цикл КонецЦикла;", {1, 15}, "expected 'Из'"},
        ErrorCase{"&НаКлиенте x = 1;", {1, 12}, "expected a procedure, a function or Var"},
        ErrorCase{"x = '2024';", {1, 5}, "invalid date literal"},
        ErrorCase{"x = '20240115;", {1, 5}, "unterminated date literal"},
        ErrorCase{"#КонецЕсли", {1, 1}, "#EndIf without #If"},
        ErrorCase{"#Если Клиент\n#КонецЕсли", {1, 1}, "expected 'Then'"},
        ErrorCase{"#Если (Клиент Тогда\n#КонецЕсли", {1, 1}, "malformed preprocessor condition"},
        ErrorCase{"#Область А", {1, 1}, "#Region without #EndRegion"},
        ErrorCase{"Сообщить 1;", {1, 10}, "expected '=' or a method call"},
        // Blocks: an unclosed one names its closing word, in its language.
        ErrorCase{"Если 1 Тогда\n  Сообщить(1);\n",
                  {3, 1},
                  "expected 'ИначеЕсли' or 'Иначе' or 'КонецЕсли' to close 'Если' from 1:1, found "
                  "end of script"},
        ErrorCase{"If 1 Then Else", {1, 15}, "expected 'EndIf' to close 'If' from 1:1"},
        ErrorCase{"Пока 1 Цикл КонецЕсли;", {1, 13}, "expected 'КонецЦикла' to close 'Пока'"},
        ErrorCase{"For i = 1 To 2 Do\n", {2, 1}, "expected 'EndDo' to close 'For' from 1:1"},
        ErrorCase{"Попытка Сообщить(1); КонецПопытки;",
                  {1, 22},
                  "expected 'Исключение' to close 'Попытка'"},
        ErrorCase{"Try Except", {1, 11}, "expected 'EndTry' to close 'Try'"},
        ErrorCase{"Процедура П()\n  x = 1;\n",
                  {3, 1},
                  "expected 'КонецПроцедуры' to close 'Процедура' from 1:1"},
        ErrorCase{"Function F() Return 1;", {1, 23}, "expected 'EndFunction' to close 'Function'"},
        ErrorCase{"Если 1 Сообщить(1); КонецЕсли;", {1, 8}, "expected 'Тогда'"},
        ErrorCase{"Пока 1 Сообщить(1);", {1, 8}, "expected 'Цикл'"},
        ErrorCase{"Для i = 1 Цикл", {1, 11}, "expected 'По'"},
        ErrorCase{"КонецЕсли;", {1, 1}, "expected a statement"},
        ErrorCase{"Прервать;", {1, 1}, "'Прервать' outside a loop"},
        ErrorCase{"Return;", {1, 1}, "'Return' outside a procedure"},
        ErrorCase{"Процедура П() Возврат 1; КонецПроцедуры", {1, 23}, "returns no value"},
        ErrorCase{"Если 1 Тогда Процедура П() КонецПроцедуры КонецЕсли;",
                  {1, 14},
                  "procedure or function inside a block"},
        ErrorCase{"Если 1 Тогда x = 1 y = 2; КонецЕсли;", {1, 20}, "expected ';'"},
        ErrorCase{"x = ?(1, 2);", {1, 5}, "'?' takes a condition and two values"},
        ErrorCase{Repeat("Если 1 Тогда ", kDeep), {1, 2601}, "blocks nested too deeply"},
        ErrorCase{"x = " + Repeat("НЕ ", kDeep) + "1;", {1, 605}, "nested too deeply"},
        // Nesting: the error names the bracket or the link one level too deep.
        ErrorCase{"x = " + Repeat("(", kDeep) + "1" + Repeat(")", kDeep) + ";",
                  {1, 205},
                  "nested too deeply"},
        ErrorCase{"x = a" + Repeat(".b", kDeep) + ";", {1, 407}, "nested too deeply"},
        ErrorCase{"x = " + Repeat("c.M(", kDeep) + Repeat(")", kDeep) + ";",
                  {1, 808},
                  "nested too deeply"},
        ErrorCase{"x = " + Repeat("New(", kDeep) + "\"A\"" + Repeat(")", kDeep) + ";",
                  {1, 808},
                  "nested too deeply"},
        ErrorCase{"x = " + Repeat("-", kDeep) + "1;", {1, 205}, "nested too deeply"},
        ErrorCase{"x = " + Repeat("1 + ", kDeep) + "1;", {1, 807}, "nested too deeply"},
        ErrorCase{"x = (a" + Repeat(".b", 200) + ");", {1, 5}, "nested too deeply"},
        ErrorCase{"c.M(a" + Repeat(".b", 200) + ");", {1, 3}, "nested too deeply"},
        ErrorCase{"x = " + Repeat("(", 100) + "a" + Repeat(")", 100) + Repeat(".b", 101) + ";",
                  {1, 407},
                  "nested too deeply"}));

struct LimitCase {
  const char* name;
  std::string text;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the row, so
// reports show the short name and not the generated script.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// Each of these nests exactly as deep as allowed.
class NestingAtTheLimit : public ::testing::TestWithParam<LimitCase> {};

// Parses only; these scripts are never run, so their names need no values.
TEST_P(NestingAtTheLimit, IsAccepted) { EXPECT_NO_THROW(Parse(GetParam().text)); }

// One more level in a row would be refused. In DeepSiblings the first argument has 199 links and
// the second 199 parentheses; the call around them adds one, so each path is 200 deep although the
// text holds almost 400 levels. ChainAfterParentheses reaches 200 as 100 + 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, NestingAtTheLimit,
    ::testing::Values(
        LimitCase{"Parentheses", "x = " + Repeat("(", 200) + "1" + Repeat(")", 200) + ";"},
        LimitCase{"MemberChain", "x = a" + Repeat(".b", 200) + ";"},
        LimitCase{"CallChain", "c" + Repeat(".M()", 200) + ";"},
        LimitCase{"CallArguments", "x = " + Repeat("c.M(", 200) + Repeat(")", 200) + ";"},
        LimitCase{"New", "x = " + Repeat("New(", 200) + "\"A\"" + Repeat(")", 200) + ";"},
        LimitCase{"Blocks", Repeat("Если 1 Тогда ", 200) + Repeat("КонецЕсли; ", 200)},
        LimitCase{"Operators", "x = " + Repeat("1 + ", 200) + "1;"},
        LimitCase{"ChainAfterParentheses",
                  "x = " + Repeat("(", 100) + "a" + Repeat(")", 100) + Repeat(".b", 100) + ";"},
        // Siblings do not add up: only the deepest argument counts.
        LimitCase{"DeepSiblings", "c.M(a" + Repeat(".b", 199) + ", " + Repeat("(", 199) + "1" +
                                      Repeat(")", 199) + ");"}));

// Trees deeper than the parser builds, put together by hand: the
// interpreter must refuse them rather than recurse off the stack, and
// freeing them must not recurse either.
ExprPtr Node(EK kind, std::u16string text) {
  auto expr = std::make_unique<Expr>();
  // Just the kind and text are set here; the builders attach the object and the arguments
  // themselves.
  expr->kind = kind;
  expr->text = std::move(text);
  return expr;
}

// p.Value.Value…: one link per level.
ExprPtr ValueChain(int links) {
  // Starts from the innermost variable and wraps it once per link, in a loop, so that building
  // half a million levels needs no deep stack. Two links give p.Value.Value, with the last link at
  // the root; zero links give p itself.
  ExprPtr expr = Node(EK::Variable, u"p");
  for (int i = 0; i < links; ++i) {
    ExprPtr link = Node(EK::Property, u"Value");
    // The old tree must move into the new link before expr is overwritten; the other order would
    // lose it.
    link->object = std::move(expr);
    expr = std::move(link);
  }
  return expr;
}

// p.Echo(p.Echo(…p.Echo()…)): one call per level, nesting through the
// arguments.
ExprPtr NestedEchoes(int calls) {
  // Begins as null, and stays null when no calls are asked for. Callers here pass at least 200.
  ExprPtr expr;
  for (int i = 0; i < calls; ++i) {
    ExprPtr call = Node(EK::Call, u"Echo");
    call->object = Node(EK::Variable, u"p");
    // The innermost call gets no argument at all, not a null one, so it reads p.Echo() and has
    // nothing left out.
    if (expr) call->args.push_back(std::move(expr));
    expr = std::move(call);
  }
  return expr;
}

// A large hand-built tree: stack overflow for a recursive walk.
constexpr int kHandBuilt = 500000;

struct TreeCase {
  const char* name;
  // A row keeps the function and the count, and the test body builds the tree when it runs, so
  // listing the tests costs no memory for the large trees.
  ExprPtr (*build)(int);
  int levels;
  std::string out;  // before the probe's Done event
  std::string err;  // a piece of it; empty: none
  int rc;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name << " " << c.levels; }

class HandBuiltTrees : public ::testing::TestWithParam<TreeCase> {};

// Rewinding takes the reader back to the start and also lets a stream that was just written be
// read, which C requires a positioning call for. The file stays open; the caller closes it.
std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  // The variable is an int so that EOF stays distinct from the byte 0xFF; a char could confuse the
  // two.
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST_P(HandBuiltTrees, AreEvaluatedOnlyUpToTheLimit) {
  const TreeCase& c = GetParam();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out != nullptr && err != nullptr);
  // A start value that no row expects, so it cannot pass for a result of Run.
  int rc = -1;
  {
    // The objects live in an inner scope and are gone before the files are read, so output written
    // while they are destroyed is counted too. They are destroyed in reverse order: the
    // interpreter first, then the script, the module, the connection, the tracer and the console
    // they refer to.
    Console console(out, err);
    Tracer tracer(console, false);
    Connection connection(console, tracer);
    Module module(PCSC1C_PROBE_MODULE, tracer);
    // The parser makes the statement that fills p. The deep statement is added to the tree by hand
    // below, since Parse would refuse it as text.
    Script script = Parse("p = New(\"AddIn.Probe\");");
    Stmt message;
    message.kind = SK::Call;
    message.target = Node(EK::GlobalCall, u"Message");
    // The tree becomes the argument of Message. A tree of 200 levels is still accepted here, so
    // the Message call around it does not use up a level.
    message.target->args.push_back(c.build(c.levels));
    script.statements.push_back(std::move(message));
    Interpreter interpreter(module, connection, console, tracer, false);
    rc = interpreter.Run(script);
  }
  const std::string printed = ReadAll(out);
  const std::string errors = ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  // The Done event is expected in every row, also after an error: a refused expression must end
  // the run in an orderly way and not cut it off.
  EXPECT_EQ(printed, c.out + "Event: Probe | Done | \n");
  // Empty needs its own branch, because find with an empty string succeeds on any text and would
  // hide unexpected errors.
  if (c.err.empty()) {
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_NE(errors.find(c.err), std::string::npos) << errors;
  }
  EXPECT_EQ(rc, c.rc);
}

// Expected just above the limit, at 201, and at 500000 alike. The equal result shows that the walk
// is given up by depth and does not depend on how much stack is left.
constexpr char kTooDeep[] = "Error: Expression nested too deeply (more than 200 levels) [pcsc1c]";
// Value is empty, so a second link has no object: the walk got to the end.
constexpr char kReachedTheEnd[] = "Property Value used on a value that is not an object";

// Each shape is tried at 200, at 201 and at 500000 levels. The chain of 200 fails too, but for
// another reason, which proves that evaluation went down to the bottom. For the calls, 200 levels
// print "default", the result of the innermost Echo handed up through the other 199. At 201
// nothing is printed, so the refusal comes before Message writes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandBuiltTrees,
    ::testing::Values(TreeCase{"ValueChain", ValueChain, 200, "", kReachedTheEnd, 1},
                      TreeCase{"ValueChain", ValueChain, 201, "", kTooDeep, 1},
                      TreeCase{"ValueChain", ValueChain, kHandBuilt, "", kTooDeep, 1},
                      TreeCase{"NestedEchoes", NestedEchoes, 200, "default\n", "", 0},
                      TreeCase{"NestedEchoes", NestedEchoes, 201, "", kTooDeep, 1},
                      TreeCase{"NestedEchoes", NestedEchoes, kHandBuilt, "", kTooDeep, 1}));

// EXPECT_EXIT runs the block in a child process and expects it to leave through std::exit(0). Both
// shapes are freed because ownership runs through object in the chain and through args in the
// calls, and a destructor that recursed in either would need 500000 nested frames.
TEST(HandBuiltTree, IsFreedWithoutRecursing) {
  // A fork of its own, so an overflow shows as this test failing.
  EXPECT_EXIT(
      {
        ExprPtr chain = ValueChain(kHandBuilt);
        ExprPtr calls = NestedEchoes(kHandBuilt);
        chain.reset();
        calls.reset();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The trailing underscore keeps the type's name apart from the FoldCase function that the test
// calls.
struct FoldCase_ {
  std::u16string text;
  std::u16string folded;
};

class NameFolding : public ::testing::TestWithParam<FoldCase_> {};

TEST_P(NameFolding, IgnoresCaseInBothAlphabets) {
  EXPECT_EQ(FoldCase(GetParam().text), GetParam().folded);
}

// Ё needs care because it lies outside the run А to Я: it is U+0401 and its small letter U+0451, a
// step of 0x50, while П moves by 0x20. The sign × sits among the Latin capitals at U+00D7 but has
// no small form; adding 0x20 would turn it into ÷. Text already in lower case must come back
// unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, NameFolding,
                         ::testing::Values(FoldCase_{u"AbC_1", u"abc_1"},
                                           FoldCase_{u"ПРИВЕТ", u"привет"},
                                           FoldCase_{u"ЁЖИК", u"ёжик"}, FoldCase_{u"ÀÉ×", u"àé×"},
                                           FoldCase_{u"уже", u"уже"}));

}  // namespace
}  // namespace pcsc1c::script
