#include <set>

#include "addin/component_names.h"
#include "addin/string_table.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

std::string Utf8(std::u16string_view s) { return Utf16ToUtf8(s); }

// Every table lies whole in the string table, with no name repeated within
// one language of one table: a repeat would make FindMethod answer the
// first of two entries.
TEST(StringTable, EveryComponentTableIsCompleteAndUnambiguous) {
  for (const ComponentNames* c : kAllComponentNames) {
    for (const NameTable& table : {c->methods, c->props}) {
      std::set<std::u16string_view> english, russian;
      for (std::int32_t k = 0; k < table.count; ++k) {
        const auto en = table.Name(k, 0);
        const auto ru = table.Name(k, 1);
        EXPECT_FALSE(en.empty()) << Utf8(c->extensionName) << " id " << table.first + k;
        EXPECT_FALSE(ru.empty()) << Utf8(c->extensionName) << " id "
                                 << table.first + table.count + k;
        EXPECT_TRUE(english.insert(en).second) << Utf8(c->extensionName) << ": " << Utf8(en);
        EXPECT_TRUE(russian.insert(ru).second) << Utf8(c->extensionName) << ": " << Utf8(ru);
      }
      // Nothing may follow a table inside its block: a stray id would mean a
      // count that is one short.
      EXPECT_TRUE(LoadString(table.first + 2 * table.count).empty()) << Utf8(c->extensionName);
    }
  }
}

TEST(StringTable, CardComponentsBeginWithTheGenericCardNames) {
  for (const ComponentNames* c :
       {&kPCSCCardMemoryNames, &kPCSCCardSLE4428Names, &kPCSCCardSLE4442Names,
        &kPCSCCardMifareULNames, &kPCSCCardMifareNames, &kPCSCCardACOSNames}) {
    for (std::int32_t alias : {0, 1}) {
      for (std::int32_t k = 0; k < kPCSCCardNames.methods.count; ++k) {
        EXPECT_EQ(c->methods.Name(k, alias), kPCSCCardNames.methods.Name(k, alias))
            << Utf8(c->extensionName) << " method " << k;
      }
      for (std::int32_t k = 0; k < kPCSCCardNames.props.count; ++k) {
        EXPECT_EQ(c->props.Name(k, alias), kPCSCCardNames.props.Name(k, alias))
            << Utf8(c->extensionName) << " property " << k;
      }
    }
  }
}

TEST(StringTable, ComponentListNamesTheTwelveWorkingComponents) {
  std::u16string expected;
  for (const ComponentNames* c : kAllComponentNames) {
    if (!expected.empty()) expected += u'|';
    expected += c->extensionName;
  }
  EXPECT_EQ(LoadString(kComponentListStringId), expected);
}

TEST(NameLookup, IsExactAndCaseSensitive) {
  const NameTable& info = kPCSCInfoNames.methods;
  struct Case {
    const char16_t* name;
    std::int32_t number;
  };
  const Case cases[] = {
      {u"ListReaders", 0},
      {u"listreaders", -1},
      {u"ПолучитьCписокРидеров", 0},   // Latin C, as the table has it
      {u"ПолучитьСписокРидеров", -1},  // Cyrillic С
      {u"ПолучитьИмяРидера", 4},
      {u"GetReaderName", 4},
      {u" GetReaderName", -1},
      {u"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(info.Find(c.name), c.number) << Utf8(c.name);
  EXPECT_EQ(info.Name(4, 1), u"ПолучитьИмяРидера");
  EXPECT_EQ(info.Name(0, 0), u"ListReaders");
}

TEST(StringTable, MissingIdsLoadAsEmptyText) {
  EXPECT_TRUE(LoadString(-1).empty());
  EXPECT_TRUE(LoadString(0).empty());
  EXPECT_TRUE(LoadString(99999).empty());
}

}  // namespace
}  // namespace pcsc1c
