#include "catalogue/reference.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalogue/class_table.h"
#include "common/utf.h"
#include "errors/catalogue.h"

namespace pcsc1c {
namespace {

// A method added without its description row, or with a description of
// another parameter count or name, fails here.
TEST(Reference, EveryMethodHasADescriptionOfItsOwnShape) {
  const auto all = ReferenceComponents();
  ASSERT_EQ(all.size(), ClassTable().size());
  for (const ReferenceComponent& c : all) {
    const std::string id = Utf16ToUtf8(c.progId);
    if (!c.implemented) continue;
    EXPECT_TRUE(c.described) << id << ": one description row per method";
    for (const ReferenceMethod& m : c.methods) {
      const std::string where = id + "." + Utf16ToUtf8(m.english);
      ASSERT_NE(m.doc, nullptr) << where;
      EXPECT_EQ(std::u16string_view(m.doc->english), m.english) << where;
      EXPECT_EQ(SplitParams(m.doc->params).size(), static_cast<std::size_t>(m.params)) << where;
      ASSERT_NE(m.doc->sets, nullptr) << where;
      ASSERT_NE(m.doc->errors, nullptr) << where;
      std::string_view rest = m.doc->errors;
      while (!rest.empty()) {
        const std::size_t end = rest.find(", ");
        const int code = std::stoi(std::string(rest.substr(0, end)));
        EXPECT_GE(code, 0) << where;
        EXPECT_LT(code, kCatalogueSize) << where;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
      }
    }
    for (const ReferenceProp& p : c.props) {
      const std::string where = id + "." + Utf16ToUtf8(p.english);
      ASSERT_NE(p.doc, nullptr) << where;
      ASSERT_NE(p.doc->value, nullptr) << where;
      EXPECT_EQ(std::u16string_view(p.doc->english), p.english) << where;
    }
  }
}

TEST(Reference, TheUnimplementedClassIsListedWithoutMembers) {
  const auto all = ReferenceComponents();
  int unimplemented = 0;
  for (const ReferenceComponent& c : all) {
    if (c.implemented) continue;
    ++unimplemented;
    EXPECT_EQ(c.progId, u"AddIn.PCSCMonitor");
    EXPECT_TRUE(c.methods.empty());
    EXPECT_NE(ComponentReferenceMarkdown(c.progId).find("E_NOTIMPL"), std::string::npos);
  }
  EXPECT_EQ(unimplemented, 1);
}

TEST(Reference, ParametersSplitOutsideParentheses) {
  EXPECT_EQ(SplitParams(""), std::vector<std::string_view>{});
  EXPECT_EQ(SplitParams("in text A(x; y); out number B"),
            (std::vector<std::string_view>{"in text A(x; y)", "out number B"}));
  EXPECT_EQ(SplitParams("out number B"), std::vector<std::string_view>{"out number B"});
}

// A note on a name no component has would never be shown.
TEST(Reference, EverySurprisingNameIsAMethodName) {
  const auto all = ReferenceComponents();
  for (std::u16string_view name : SurprisingNames()) {
    bool found = false;
    for (const ReferenceComponent& c : all) {
      for (const ReferenceMethod& m : c.methods) found = found || m.russian == name;
    }
    EXPECT_TRUE(found) << Utf16ToUtf8(name);
  }
}

TEST(Reference, LoneLatinLettersAmongCyrillicAreFound) {
  struct Case {
    std::u16string_view name;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {u"ПолучитьCписокРидеров", {8}},  // Latin C
      {u"ПолучитьСписокРидеров", {}},
      {u"ПолучитьATRКарты", {}},  // an abbreviation, not a stray letter
      {u"ШифрованиеDes", {}},
      {u"ListReaders", {}},
      {u"Ключa", {4}},  // Latin a at the end
      {u"XЗначение", {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoneLatinLetters(c.name), c.expected) << Utf16ToUtf8(c.name);
  }
}

TEST(Reference, PagesNameTheStrayLetterAndTheSpelling) {
  const std::string info = ComponentReferenceMarkdown(u"AddIn.PCSCInfo.1");
  EXPECT_NE(info.find("`ПолучитьCписокРидеров` **Latin C** (U+0043) at letter 9"),
            std::string::npos);
  EXPECT_NE(
      ComponentReferenceMarkdown(u"AddIn.PCSCCard_ACOS")
          .find("`ПолучитьОбьемПамяти` **spelling**: \"Обьем\" is written with the soft sign ь"),
      std::string::npos);
  EXPECT_EQ(ComponentReferenceMarkdown(u"AddIn.NoSuch"), "");
}

}  // namespace
}  // namespace pcsc1c
