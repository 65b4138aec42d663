#include "addin/hex.h"

#include "errors/exceptions.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

TEST(Hex2Bin, DecodesPairsInEitherCase) {
  EXPECT_EQ(Hex2Bin(u"0a1B"), (Bytes{0x0A, 0x1B}));
  EXPECT_EQ(Hex2Bin(u"00FFfe7f"), (Bytes{0x00, 0xFF, 0xFE, 0x7F}));
  EXPECT_EQ(Hex2Bin(u""), Bytes{});
  EXPECT_EQ(Hex2Bin(u"", 0), Bytes{});
  EXPECT_EQ(Hex2Bin(u"0102030405", 5), (Bytes{1, 2, 3, 4, 5}));
}

// kAnyLength turns off the length check, so those rows fail on their characters or odd digit count
// alone. In the last row three digits halve to 1, the expected length, so oddness must be tested
// separately.
TEST(Hex2Bin, RejectsMalformedTextWithCodedErrorZero) {
  struct Case {
    const char16_t* text;
    std::ptrdiff_t expected;
  };
  const Case cases[] = {
      {u"0A 1B", kAnyLength},  // separator
      {u"0A1", kAnyLength},    // odd length
      {u"0x0A", kAnyLength},   // prefix
      {u"G0", kAnyLength},     // beyond F
      {u"0g", kAnyLength},
      {u"\u0660\u0661", kAnyLength},  // digits of another script
      {u"0A:", kAnyLength},
      {u"0102030405060708", 5},  // wrong length
      {u"0102", 0},
      {u"", 1},
      {u"0A1", 1},  // odd length that rounds down to the expected one
  };
  for (const auto& c : cases) {
    try {
      Hex2Bin(c.text, c.expected);
      ADD_FAILURE() << Utf16ToUtf8(c.text) << " was accepted";
    } catch (const CCodedException& e) {
      EXPECT_EQ(e.GetLibraryCode(), 0) << Utf16ToUtf8(c.text);
      EXPECT_EQ(e.GetSource(), u"Hex2Bin");
      EXPECT_EQ(e.GetCode(), kFail);
    }
  }
}

TEST(Hex2Bin, FillsACallerBufferOfExactlyTheExpectedLength) {
  std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  Hex2Bin(u"DEADBEEF", buffer, 4);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  // Two bytes do not fill a buffer of four, and a short text is an error, not a partial fill.
  EXPECT_THROW(Hex2Bin(u"DEAD", buffer, 4), CCodedException);
}

TEST(Bin2Hex, UpperCaseWithoutSeparators) {
  EXPECT_EQ(Bin2Hex(Bytes{0x0A, 0xFF}), u"0AFF");
  EXPECT_EQ(Bin2Hex(Bytes{}), u"");
  // Round-trips all 256 byte values.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Hex2Bin(Bin2Hex(all)), all);
}

}  // namespace
}  // namespace pcsc1c
