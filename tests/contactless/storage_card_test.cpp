/*
 * Drives the storage card class against a fake PC/SC layer. Each test connects on the SCM reader
 * with a list of expected commands and their answers, calls the card's methods, then compares the
 * returned data, the stored response or the error text. Finished() at the end shows that the
 * scripted exchanges were used up, so a command that was never sent is noticed too.
 */
#include <gtest/gtest.h>

#include "card_script.h"
#include "cards/contactless/card_typing.h"
#include "cards/contactless/pcsc20_cl_card.h"
#include "raised.h"

namespace pcsc1c {
namespace {

using testing::FakePcsc;
using testing::FromHex;
using testing::kAtr1K;
using testing::kAtr4K;
using testing::kScm;
using testing::Raised;
using testing::S;
using testing::ScriptedCard;
using testing::ToHex;
using testing::U16;

constexpr char kOk[] = "9000";

class StorageCardTest : public testing::CardOnFake<CPCSCCard_PCSC20_CL> {
 protected:
  CPCSCCard_PCSC20_CL& Connect(std::vector<ScriptedCard::Step> steps, const Bytes& atr = kAtr1K) {
    return ConnectTo(kScm, std::move(steps), atr);
  }
};

TEST_F(StorageCardTest, CardTypeComesFromTheOverrideOrTheConnectedAtr) {
  EXPECT_EQ(card_.ClassByte(), 0xFF);
  EXPECT_EQ(card_.GetCardType(), 0);
  card_.OverrideCardType(kCardTypeMifare4K);
  EXPECT_EQ(card_.GetCardType(), kCardTypeMifare4K);
  // The override set before connecting survives the connection and wins over the type that the 1K
  // ATR would give.
  Connect({});
  EXPECT_EQ(card_.GetCardType(), kCardTypeMifare4K);
  // Zero removes the override, so the type comes from the connected ATR again.
  card_.OverrideCardType(0);
  EXPECT_EQ(card_.GetCardType(), kCardTypeMifare1K);
  // With no override left, disconnecting also takes away the ATR, and the type falls back to 0.
  card_.Disconnect();
  EXPECT_EQ(card_.GetCardType(), 0);
  Connect({}, kAtr4K);
  EXPECT_EQ(card_.GetCardType(), kCardTypeMifare4K);
  EXPECT_TRUE(CPCSCCard_PCSC20_CL::IsContactlessStorageCardATR(kAtr4K));
  EXPECT_EQ(CPCSCCard_PCSC20_CL::CardTypeFromATR(FromHex("3B 02 14 50")), 0);
}

TEST_F(StorageCardTest, CommandsGoOutAsGiven) {
  // Block numbers go out high byte first, so 0x0104 becomes 01 04 and 0xABCD becomes AB CD. A read
  // length of 0 is sent as 00 and accepts an answer without data.
  auto& card = Connect({
      S("FF CA 00 00 00", "04A1B2C3D4E5F6" + std::string(kOk)),
      S("FF 82 20 1F 02 0102", kOk),
      S("FF 88 01 04 61 03", kOk),
      S("FF B0 00 05 00", kOk),
      S("FF B0 AB CD 02", "AABB" + std::string(kOk)),
      S("FF D6 00 09 03 010203", kOk),
  });
  EXPECT_EQ(ToHex(card.GetUID()), "04A1B2C3D4E5F6");
  // GetUID returns the data alone, while Response() keeps the status word at the end.
  EXPECT_EQ(ToHex(card.Response()), "04A1B2C3D4E5F69000");
  card.LoadKeys(0x20, 0x1F, FromHex("0102"));
  card.AuthenticateBlock(0x0104, 0x61, 0x03);
  card.ReadBinary(5, 0);
  card.ReadBinary(0xABCD, 2);
  EXPECT_EQ(ToHex(card.Response()), "AABB9000");
  card.UpdateBinary(9, FromHex("010203"));
  EXPECT_TRUE(script_->Finished());
}

TEST_F(StorageCardTest, ErrorsCarryTheStorageLayerName) {
  auto& card = Connect({
      S("FF CA 00 00 00", "6300"),
      S("FF B0 00 05 10", "6C10"),
      S("FF B0 00 05 10", "01020304" + std::string(kOk)),
      S("FF 82 00 60 06 000000000000", "6A89"),
  });
  EXPECT_EQ(Raised([&] { card.GetUID(); }), "coded 11 from PCSCCard_PCSC20_CL");
  EXPECT_EQ(Raised([&] { card.ReadBinary(5, 16); }), "storage 0 from PCSCCard_PCSC20_CL");
  // The status word is 90 00 here, but 4 data bytes came back where 16 were asked for, and that
  // alone is an error. The 6C 10 before it caused no repeat; this is a separate call with its own
  // scripted step.
  EXPECT_EQ(Raised([&] { card.ReadBinary(5, 16); }), "coded 0 from PCSCCard_PCSC20_CL");
  EXPECT_EQ(Raised([&] { card.LoadKeys(0x00, 0x60, Bytes(6, 0)); }),
            "storage 6 from PCSCCard_PCSC20_CL");
  // Checked before disconnecting, because the last call fails in the PCSCCard layer and has no
  // scripted step.
  EXPECT_TRUE(script_->Finished());
  card.Disconnect();
  EXPECT_EQ(Raised([&] { card.GetUID(); }), "coded 4 from PCSCCard");
}

}  // namespace
}  // namespace pcsc1c
