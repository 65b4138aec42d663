/*
 * Checks how a card's ATR is recognised as that of a contactless storage card and how the two-byte
 * card name is taken from it. IsContactlessStorageCardATR gives the verdict, CardTypeFromATR the
 * name or 0, and EffectiveCardType lets a nonzero override replace what the ATR says.
 */
#include "cards/contactless/card_typing.h"

#include <gtest/gtest.h>

#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::FromHex;

constexpr char kMifare1K[] = "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A";

struct AtrCase {
  const char* name;
  const char* atr;
  std::uint16_t type;  // 0: not a storage-card ATR
};

// The low nibble of T0 counts the historical bytes, and the total must be that count plus 5: 8F
// needs 20 bytes, 8A needs 15. The name is at offsets 13 and 14, high byte first. The 1234 row
// keeps the check byte 6A where the XOR would be 4D, so acceptance does not depend on it. The rows
// from "T0 8E" to "RID first byte" each alter one byte of the 1K ATR.
constexpr AtrCase kAtrs[] = {
    {"Mifare 1K", kMifare1K, 0x0001},
    {"Mifare 4K", "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 02 00 00 00 00 69", 0x0002},
    {"Ultralight", "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 03 00 00 00 00 68", 0x0003},
    {"unknown name passes", "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 12 34 00 00 00 00 6A", 0x1234},
    {"10 historical bytes and one more", "3B 8A 80 01 80 4F 07 A0 00 00 03 06 03 00 02 FF", 0},
    {"shortest well-formed", "3B 8A 80 01 80 4F 07 A0 00 00 03 06 03 00 02", 0x0002},
    {"cut to 19 bytes", "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00", 0},
    {"one byte too many", "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A 00", 0},
    {"T0 8E", "3B 8E 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"T0 high nibble 9", "3B 9F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"AID length 0B", "3B 8F 80 01 80 4F 0B A0 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"TS 3F", "3F 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"TD1 81", "3B 8F 81 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"TD2 11", "3B 8F 80 11 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"category 00", "3B 8F 80 01 00 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"tag 4E", "3B 8F 80 01 80 4E 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"foreign RID", "3B 8F 80 01 80 4F 0C A0 00 00 03 07 03 00 01 00 00 00 00 6A", 0},
    {"RID first byte", "3B 8F 80 01 80 4F 0C A1 00 00 03 06 03 00 01 00 00 00 00 6A", 0},
    {"contact card", "3B 9F 95 81 31 FE 9F 00 66 46 53 05 01 00 11 71 df 00 00 03 90 00 80", 0},
    {"too short", "3B 00", 0},
    {"empty", "", 0},
};

TEST(CardTyping, StorageCardAtrsAndTheirCardNames) {
  for (const AtrCase& c : kAtrs) {
    const auto atr = FromHex(c.atr);
    EXPECT_EQ(IsContactlessStorageCardATR(atr), c.type != 0) << c.name;
    EXPECT_EQ(CardTypeFromATR(atr), c.type) << c.name;
  }
}

// Needs its own test because a type of 0 in kAtrs means refusal; here the name really is 0, and
// the two functions must disagree.
TEST(CardTyping, ACardNameOfZeroIsStillAStorageCard) {
  const auto atr = FromHex("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 00 00 00 00 00 6B");
  EXPECT_TRUE(IsContactlessStorageCardATR(atr));
  EXPECT_EQ(CardTypeFromATR(atr), 0);
}

TEST(CardTyping, AnOverrideWinsOverTheAtrUntilItIsZero) {
  const auto atr = FromHex(kMifare1K);
  EXPECT_EQ(EffectiveCardType(0x0002, atr), 0x0002);
  EXPECT_EQ(EffectiveCardType(0x0002, {}), 0x0002) << "before connect there is no ATR";
  EXPECT_EQ(EffectiveCardType(0, atr), 0x0001);
  EXPECT_EQ(EffectiveCardType(0, {}), 0);
}

}  // namespace
}  // namespace pcsc1c
