/*
 * Checks the conversions of AddIn.DataHelper between hex text and doubles, integers and strings.
 * The methods take a pair, hex first and value second, and fill one side from the other, so a test
 * supplies the input side and reads the other from the vector that Run returns. Text passes
 * through the code page of the calling thread, which ScopedThreadLocale switches for the length of
 * a block.
 */
#include "components/data_helper.h"

#include <cmath>
#include <cstring>

#include "method_tables_test.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::ScopedThreadLocale;
using testing::Text;

class DataHelper : public ::testing::Test {
 protected:
  DataHelper() { TakeHostErrorInfo(); }

  // Calls with (hex side, value side) and returns both after the call.
  std::vector<HostValue> Run(const std::u16string& name, HostValue hex, HostValue value,
                             HRESULT expected = kOk) {
    std::vector<HostValue> args = {std::move(hex), std::move(value)};
    HRESULT hr = kFail;
    helper_.Call(name, args, &hr);
    // The failure test passes kFalse as the expected code; the other callers rely on the default,
    // kOk.
    EXPECT_EQ(hr, expected) << Utf16ToUtf8(name);
    return args;
  }

  testing::Component helper_{u"AddIn.DataHelper"};
};

TEST_F(DataHelper, RowsMatchTheNameTable) { testing::ExpectRowsMatchNames<CDataHelper>(); }

TEST_F(DataHelper, DoubleImagesAreLittleEndian) {
  // The bits of 1.0 are 3FF0000000000000; with the lowest byte first, F0 and 3F come last.
  EXPECT_EQ(Run(u"StringToDouble", u"000000000000F03F", HostValue())[1], HostValue(1.0));
  EXPECT_EQ(Run(u"СтрокуВДробное", u"0000000000000000", HostValue())[1], HostValue(0.0));
  EXPECT_EQ(Run(u"StringToDouble", u"00000000000000C0", HostValue())[1], HostValue(-2.0));
  EXPECT_EQ(Run(u"DoubleToString", HostValue(), 1.0)[0], HostValue(u"000000000000F03F"));
  // Negative zero differs from zero in the sign bit alone, which lands in the last byte as 80. The
  // two compare equal as numbers, so the check is made on the hex side.
  EXPECT_EQ(Run(u"ДробноеВСтроку", HostValue(), -0.0)[0], HostValue(u"0000000000000080"));
  // An integer is an exact double.
  EXPECT_EQ(Run(u"DoubleToString", HostValue(), std::int32_t{-2})[0],
            HostValue(u"00000000000000C0"));
  // The image is copied as it is, a NaN's payload included.
  const auto nan = Run(u"StringToDouble", u"010000000000F87F", HostValue())[1];
  // A NaN is not equal even to itself, so the kind and isnan are checked instead of the value; the
  // trip back to hex then proves that the low byte 01 survived.
  ASSERT_EQ(nan.kind(), HostValue::Kind::Double);
  EXPECT_TRUE(std::isnan(nan.AsDouble()));
  EXPECT_EQ(Run(u"DoubleToString", HostValue(), nan.AsDouble())[0], HostValue(u"010000000000F87F"));
}

TEST_F(DataHelper, IntegerImagesAreLittleEndian) {
  EXPECT_EQ(Run(u"StringToValue", u"01000000", HostValue())[1], HostValue(std::int32_t{1}));
  // The four bytes are read as a signed number, so all bits set means -1.
  EXPECT_EQ(Run(u"СтрокуВЧисло", u"FFFFFFFF", HostValue())[1], HostValue(std::int32_t{-1}));
  EXPECT_EQ(Run(u"ValueToString", HostValue(), std::int32_t{1})[0], HostValue(u"01000000"));
  EXPECT_EQ(Run(u"ЧислоВСтроку", HostValue(), std::int32_t{-2})[0], HostValue(u"FEFFFFFF"));
  EXPECT_EQ(Run(u"ValueToString", HostValue(), std::int32_t{0x12345678})[0],
            HostValue(u"78563412"));
  // A double with a whole value is accepted where an integer is wanted.
  EXPECT_EQ(Run(u"ValueToString", HostValue(), 5.0)[0], HostValue(u"05000000"));
}

TEST_F(DataHelper, TextImagesInTheThreadCodePage) {
  EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"AB")[0], HostValue(u"4142"));
  EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"")[0], HostValue(u""));
  EXPECT_EQ(Run(u"HexStringToString", u"414200", HostValue())[1], HostValue(u"AB"));
  // Decoding stops at the first zero byte: 41 gives "A", and the 42 and 43 behind the zero are
  // dropped. A zero at the very start therefore gives empty text.
  EXPECT_EQ(Run(u"HexStringToString", u"41004243", HostValue())[1], HostValue(u"A"));
  EXPECT_EQ(Run(u"HexStringToString", u"", HostValue())[1], HostValue(u""));
  EXPECT_EQ(Run(u"HexStringToString", u"00", HostValue())[1], HostValue(u""));
  {
    ScopedThreadLocale ru("ru_RU.UTF-8");
    EXPECT_EQ(Run(u"БинарнуюСтрокуВСтроку", HostValue(), u"А")[0], HostValue(u"C0"));
    EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"Ёж№")[0], HostValue(u"A8E6B9"));
    EXPECT_EQ(Run(u"СтрокуВБинарнуюСтроку", u"C0E1E2", HostValue())[1], HostValue(u"Абв"));
  }
  {
    ScopedThreadLocale en("en_US.UTF-8");
    // The same two letters have to survive both directions, so the bytes E9 and 80 are decoded
    // again below.
    EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"é€")[0], HostValue(u"E980"));
    EXPECT_EQ(Run(u"HexStringToString", u"E980", HostValue())[1], HostValue(u"é€"));
    // No Cyrillic in Windows-1252: the default character stands in.
    EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"А")[0], HostValue(u"3F"));
  }
  {
    // Ukrainian is written in Windows-1251 too, with letters Russian lacks.
    ScopedThreadLocale uk("uk_UA.UTF-8");
    EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"АЇєґ")[0], HostValue(u"C0AFBAB4"));
    EXPECT_EQ(Run(u"HexStringToString", u"AFBAB4", HostValue())[1], HostValue(u"Їєґ"));
  }
  {
    ScopedThreadLocale el("el_GR.UTF-8");
    // The first letter has a place in the Greek page, D9; the second has none and becomes 3F, the
    // code of '?'.
    EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"ΩА")[0], HostValue(u"D93F"));
    // The byte C0 stood for a Cyrillic letter in the Russian block above. Hex text therefore reads
    // back correctly only under the code page it was written in.
    EXPECT_EQ(Run(u"HexStringToString", u"C0D9", HostValue())[1], HostValue(u"ΐΩ"));
  }
}

TEST_F(DataHelper, CharactersWithoutMappingBecomeOneDefaultCharacterEach) {
  // U+1F600 is one character in two code units: one '?', not two bytes of garbage.
  EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"A\U0001F600B")[0], HostValue(u"413F42"));
  // Half of a surrogate pair is no character, yet it too yields exactly one '?'.
  EXPECT_EQ(Run(u"StringToHexString", HostValue(), u"\xD800")[0], HostValue(u"3F"));
}

TEST_F(DataHelper, BadInputGivesCodedErrorZeroAndLeavesTheOutput) {
  struct Case {
    const char16_t* method;
    HostValue hex;
    HostValue value;
    // Index of the side the method would write: 1 when it reads hex, 0 when it produces hex.
    std::size_t output;
  };
  // An integer needs exactly 4 bytes, so 3 and 5 both fail, and a double needs 8, so 7 fails. Text
  // may have any length, but an odd digit count or a space between bytes is refused.
  const Case cases[] = {
      {u"StringToValue", u"010000", u"keep", 1},
      {u"StringToValue", u"0100000000", u"keep", 1},
      {u"StringToDouble", u"000000000000F0", u"keep", 1},
      {u"StringToDouble", u"000000000000F03G", u"keep", 1},
      {u"HexStringToString", u"414", u"keep", 1},
      {u"HexStringToString", u"41 42", u"keep", 1},
      // A value swapped into the wrong parameter is refused, not read as garbage.
      {u"StringToValue", std::int32_t{1}, u"keep", 1},
      {u"ValueToString", u"keep", u"1", 0},
      {u"DoubleToString", u"keep", u"1.0", 0},
      {u"StringToHexString", u"keep", std::int32_t{65}, 0},
  };
  for (const auto& c : cases) {
    auto args = Run(c.method, c.hex, c.value, kFalse);
    EXPECT_EQ(args[c.output], HostValue(u"keep")) << Utf16ToUtf8(c.method);
    // Taking the record each round keeps one case's error from being mistaken for the next one's.
    const auto record = TakeHostErrorInfo();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->description, u"Invalid parameter") << Utf16ToUtf8(c.method);
  }
}

}  // namespace
}  // namespace pcsc1c
