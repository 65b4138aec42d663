/*
 * Checks how a card type number is turned into the bytes that ACS readers expect, either as an
 * APDU or as input to a control call.
 */
#include "pcsc/reader_commands.h"

#include <gtest/gtest.h>

namespace pcsc1c {
namespace {

TEST(ReaderCommands, AcsCardTypeCodes) {
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {
      {1, 0},  {2, 1},  {6, 1},  {7, 2},  {12, 2}, {13, 3}, {14, 4},         {15, 5},
      {16, 5}, {17, 6}, {18, 6}, {19, 7}, {21, 7}, {25, 1}, {0xFFFFFFFF, 1},
  };
  for (const auto& [type, code] : cases) EXPECT_EQ(AcsCardTypeCode(type), code) << type;
  // Types 0 and 22 to 24 select nothing, while 25 and above fall back to code 1.
  for (std::uint32_t none : {0u, 22u, 23u, 24u}) EXPECT_FALSE(AcsCardTypeSelects(none)) << none;
  for (std::uint32_t some : {1u, 21u, 25u}) EXPECT_TRUE(AcsCardTypeSelects(some)) << some;
}

TEST(ReaderCommands, AcsBytesOnTheWire) {
  // Type 7 maps to code 2, the last byte of the command.
  EXPECT_EQ(AcsSelectCardTypeApdu(7), (Bytes{0xFF, 0xA4, 0x00, 0x00, 0x01, 0x02}));
  EXPECT_EQ(AcsSelectCardTypeApdu(1), (Bytes{0xFF, 0xA4, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(AcsSelectCardTypeApdu(30), (Bytes{0xFF, 0xA4, 0x00, 0x00, 0x01, 0x01}));
  // The control input carries the type itself, not its code, lowest byte first.
  EXPECT_EQ(AcsCardTypeControlInput(0x01020304), (Bytes{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(AcsCardTypeControlInput(2), (Bytes{0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(kAcsControlCode, 0x4200080Cu);
}

}  // namespace
}  // namespace pcsc1c
