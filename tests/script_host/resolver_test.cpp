#include "resolver.h"

#include <gtest/gtest.h>

#include "common/utf.h"
#include "parser.h"

namespace pcsc1c::script {
namespace {

struct Case {
  const char* text;
  const char* undeclared;  // null: every read is declared
  Position where;
};

class Undeclared : public ::testing::TestWithParam<Case> {};

TEST_P(Undeclared, FindsTheFirstReadNothingDeclared) {
  const auto found = FindUndeclared(Parse(GetParam().text));
  if (GetParam().undeclared == nullptr) {
    EXPECT_FALSE(found.has_value()) << GetParam().text << ": " << Utf16ToUtf8(found->name);
    return;
  }
  ASSERT_TRUE(found.has_value()) << GetParam().text;
  EXPECT_EQ(Utf16ToUtf8(found->name), GetParam().undeclared) << GetParam().text;
  EXPECT_EQ(found->where, GetParam().where) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Undeclared,
    ::testing::Values(
        Case{"x = 1; Message(x);", nullptr, {}}, Case{"Message(x);", "x", {1, 9}},
        Case{"Message(x); x = 1;", "x", {1, 9}}, Case{"X = 1; Message(x);", nullptr, {}},
        Case{"Var x; Procedure P() Message(x); EndProcedure", nullptr, {}},
        Case{"Procedure P(a, Val b) Var c; Message(a + b + c); EndProcedure", nullptr, {}},
        Case{"y = 1; Procedure P() Message(y); EndProcedure", "y", {1, 30}},
        // Bare arguments of a component's or the script's method may be
        // outputs; of a built-in they are read.
        Case{"o = New(\"AddIn.X\"); o.Count(n); Message(n);", nullptr, {}},
        Case{"Procedure P(r) EndProcedure\nP(out); Message(out);", nullptr, {}},
        Case{"o = New(\"AddIn.X\"); o.M((n));", "n", {1, 26}},
        Case{"Message(StrLen(s));", "s", {1, 16}},
        Case{"For i = 1 To 2 Do EndDo; Message(i);", nullptr, {}},
        Case{"For Each e In New Array Do Message(e); EndDo;", nullptr, {}},
        Case{"For Each e In list Do EndDo;", "list", {1, 15}},
        Case{"Message(Chars.LF + Символы.Таб); x = ТипВнешнейКомпоненты.Native;", nullptr, {}},
        Case{"Try x = 1; Except Message(y); EndTry;", "y", {1, 27}}, Case{"a.b = 1;", "a", {1, 1}},
        // The earliest in the text, whether in a method or the main code.
        Case{"Message(late);\nProcedure P() Message(early); EndProcedure", "late", {1, 9}},
        Case{"Procedure P() Message(early); EndProcedure\nMessage(late);", "early", {1, 23}}));

}  // namespace
}  // namespace pcsc1c::script
