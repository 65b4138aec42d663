#include <gtest/gtest.h>

#include <functional>

#include "card_script.h"
#include "cards/contactless/card_typing.h"
#include "cards/contactless/mifare_ul_card.h"
#include "raised.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FakePcsc;
using testing::FromHex;
using testing::kAcr122;
using testing::kAcr128;
using testing::kAtr1K;
using testing::kAtrUltralight;
using testing::kGeneric;
using testing::kOmnikey;
using testing::kScm;
using testing::Raised;
using testing::Ramp;
using testing::S;
using testing::ScriptedCard;
using testing::ToHex;
using testing::U16;

constexpr char kOk[] = "9000";
// Errors of page work carry this source, while refusals to connect carry PCSCCard_MifareUL.
constexpr char kMemCard[] = " from PCSCCard_PCSC20_CL_MemCard";

class UltralightCardTest : public testing::CardOnFake<CPCSCCard_MifareUL> {
 protected:
  CPCSCCard_MifareUL& Connect(const std::string& reader, std::vector<ScriptedCard::Step> steps) {
    return ConnectTo(reader, std::move(steps), kAtrUltralight);
  }
};

TEST_F(UltralightCardTest, ConnectAcceptsOnlyContactlessReadersAndUltralightCards) {
  fake_.InsertCard(kGeneric, kAtrUltralight);
  card_.SetReaderName(U16(kGeneric));
  EXPECT_EQ(Raised([&] { card_.Connect(); }), "coded 7 from PCSCCard_MifareUL");
  // The reader is refused by its name, before the PC/SC layer is asked to connect.
  EXPECT_EQ(fake_.Count(Call::Connect), 0u);

  fake_.InsertCard(kScm, kAtr1K);
  card_.SetReaderName(U16(kScm));
  // The reader passes but the card's ATR is of another type. The refusal must leave no card handle
  // open, which the next two checks pin down.
  EXPECT_EQ(Raised([&] { card_.Connect(); }), "coded 18 from PCSCCard_MifareUL");
  EXPECT_FALSE(card_.Connected());
  EXPECT_EQ(fake_.OpenCards(), 0);
  // The override replaces the type taken from the ATR, so the same 1K card is now accepted.
  card_.OverrideCardType(kCardTypeMifareUltralight);
  card_.Connect();
  EXPECT_TRUE(card_.Connected());
}

TEST_F(UltralightCardTest, OmnikeyReadsSixteenBytesAndTheHostSeesOnePage) {
  // The command asks for 0x10 bytes, but the response is cut to the first four, 50 51 52 53, with
  // the status word put back after them. Callers thus get the same result as from the readers
  // below, which are asked for 4 bytes.
  auto& omnikey = Connect(kOmnikey, {S("FF B0 00 05 10", Ramp(0x50) + kOk)});
  omnikey.ReadPage(5);
  EXPECT_EQ(ResponseHex(), Ramp(0x50, 4) + kOk);
  EXPECT_TRUE(script_->Finished());
  for (const std::string* reader : {&kAcr122, &kAcr128, &kScm}) {
    SCOPED_TRACE(*reader);
    auto& card = Connect(*reader, {S("FF B0 00 05 04", Ramp(0x50, 4) + kOk)});
    card.ReadPage(5);
    EXPECT_EQ(ResponseHex(), Ramp(0x50, 4) + kOk);
    EXPECT_TRUE(script_->Finished());
  }
}

TEST_F(UltralightCardTest, SinglePagesAreSentWhateverTheirNumber) {
  // Pages 0, 2 and 200 lie outside the 4 to 15 that a page map allows; that limit does not apply
  // to single pages.
  auto& card = Connect(kAcr122, {S("FF B0 00 00 04", "04112233" + std::string(kOk)),
                                 S("FF B0 00 C8 04", "00000000" + std::string(kOk)),
                                 S("FF D6 00 02 04 0000FFFF", kOk)});
  card.ReadPage(0);
  card.ReadPage(200);
  card.WritePage(2, FromHex("0000FFFF"));
  EXPECT_TRUE(script_->Finished());
}

TEST_F(UltralightCardTest, LongReadWalksThePageMap) {
  auto& card = Connect(
      kOmnikey, {S("FF B0 00 05 10", Ramp(0x50) + kOk), S("FF B0 00 06 10", Ramp(0x60) + kOk)});
  // Offset 6 is page index 1, byte 2, so reading starts at page 5 with 52 53 and goes on in page 6
  // with 60 61. The joined response carries no status word.
  card.ReadBinaryLong({}, 6, 4);
  EXPECT_EQ(ResponseHex(), "52536061");
  EXPECT_TRUE(script_->Finished());

  auto& scm = Connect(
      kScm, {S("FF B0 00 0F 04", Ramp(0xF0, 4) + kOk), S("FF B0 00 04 04", Ramp(0x40, 4) + kOk),
             S("FF B0 00 0A 04", Ramp(0xA0, 4) + kOk)});
  // The map's order decides the order of the bytes, not the page numbers. Offset 1 skips one byte
  // of page 0F, leaving 3; page 04 gives 4 and page 0A the last 3, ten in all.
  scm.ReadBinaryLong(FromHex("0F 04 0A"), 1, 10);
  EXPECT_EQ(ResponseHex(), Ramp(0xF1, 3) + Ramp(0x40, 4) + Ramp(0xA0, 3));
  EXPECT_TRUE(script_->Finished());

  // The whole user area, and nothing at all for an empty range.
  std::vector<ScriptedCard::Step> steps;
  std::string all;
  for (unsigned page = 4; page <= 15; ++page) {
    steps.push_back(S("FF B0 00 " + ToHex(Bytes{static_cast<std::uint8_t>(page)}) + " 04",
                      Ramp(page * 16, 4) + kOk));
    all += Ramp(page * 16, 4);
  }
  auto& acs = Connect(kAcr128, steps);
  acs.ReadBinaryLong({}, 0, 48);
  EXPECT_EQ(ResponseHex(), all);
  // An offset equal to the size, 48, is allowed when the length is 0. Nothing is sent, and the 48
  // bytes of the previous read are cleared from the response.
  acs.ReadBinaryLong({}, 48, 0);
  EXPECT_TRUE(acs.Response().empty());
  EXPECT_TRUE(script_->Finished());
}

TEST_F(UltralightCardTest, LongWriteMergesPartialPages) {
  // A page is written whole, so a partial one is read first and the new bytes laid over it: AA BB
  // CC DD with 01 02 at offset 1 becomes AA 01 02 DD.
  auto& card = Connect(kAcr122, {S("FF B0 00 04 04", "AABBCCDD" + std::string(kOk)),
                                 S("FF D6 00 04 04 AA0102DD", kOk)});
  card.WriteBinaryLong({}, 1, FromHex("0102"));
  EXPECT_TRUE(script_->Finished());

  auto& omnikey =
      Connect(kOmnikey, {S("FF B0 00 07 10", Ramp(0x70) + kOk), S("FF D6 00 07 04 7071 A0A1", kOk),
                         S("FF D6 00 08 04 A2A3A4A5", kOk)});
  // Offset 2 leaves two bytes of page 07 to keep, 70 71, so that page is read first. Page 08 is
  // covered completely and is written without a read.
  omnikey.WriteBinaryLong(FromHex("07 08"), 2, FromHex("A0A1A2A3A4A5"));
  EXPECT_TRUE(script_->Finished());
}

// A page read back and merged, and the pages after it, in one transaction:
// nobody writes the page between its read and its write.
TEST_F(UltralightCardTest, LongWriteIsOneTransactionAlsoWhenAPageIsRefused) {
  const std::vector<std::string> held = {"Begin", "Transmit", "Transmit", "Transmit", "End 0"};
  auto& card =
      Connect(kAcr122, {S("FF B0 00 04 04", "AABBCCDD" + std::string(kOk)),
                        S("FF D6 00 04 04 AA010203", kOk), S("FF D6 00 05 04 04050607", kOk)});
  fake_.ClearCalls();
  card.WriteBinaryLong({}, 1, FromHex("01020304050607"));
  EXPECT_EQ(fake_.TransactionTrace(), held);
  EXPECT_TRUE(script_->Finished());

  Connect(kAcr122, {S("FF B0 00 04 04", "AABBCCDD" + std::string(kOk)),
                    S("FF D6 00 04 04 AA010203", kOk), S("FF D6 00 05 04 04050607", "6300")});
  fake_.ClearCalls();
  EXPECT_NE(Raised([&] { card.WriteBinaryLong({}, 1, FromHex("01020304050607")); }), "nothing");
  EXPECT_EQ(fake_.TransactionTrace(), held);
  EXPECT_TRUE(script_->Finished());
}

TEST_F(UltralightCardTest, BadInputIsRefusedBeforeAnythingIsSent) {
  auto& card = Connect(kAcr128, {});
  // Pages 4 to 15 are only twelve, so a map of thirteen entries must break a rule; here 04 comes
  // twice.
  const std::string thirteen = "04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 04";
  // Ranges must end within the map: 46 + 3 = 49 passes the 48 bytes of the default map, and 5 + 5
  // = 10 passes the 8 bytes of two pages. For 0xFFFFFFFE + 4 a 32-bit sum wraps to 2, which would
  // seem to fit into one page, so the check must not rely on such a sum.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { card.CheckPageMap(FromHex("03")); }, "coded 0"},
      {[&] { card.CheckPageMap(FromHex("04 10")); }, "coded 0"},
      {[&] { card.CheckPageMap(FromHex("04 04")); }, "coded 0"},
      {[&] { card.CheckPageMap(FromHex(thirteen)); }, "coded 0"},
      {[&] { card.ReadBinaryLong(FromHex(thirteen), 0, 1); }, "coded 0"},
      {[&] { card.WriteBinaryLong(FromHex("03"), 0, FromHex("01")); }, "coded 0"},
      {[&] { card.ReadBinaryLong({}, 46, 3); }, "coded 0"},
      {[&] { card.ReadBinaryLong({}, 0, 49); }, "coded 0"},
      {[&] { card.ReadBinaryLong(FromHex("04"), 0xFFFFFFFE, 4); }, "coded 0"},
      {[&] { card.WriteBinaryLong(FromHex("04 05"), 5, FromHex("0102030405")); }, "coded 0"},
      {[&] { card.WritePage(4, FromHex("010203")); }, "coded 0"},
      {[&] { card.WritePage(4, FromHex("0102030405")); }, "coded 0"},
  };
  for (const auto& [call, expected] : cases)
    EXPECT_EQ(Raised(call), expected + std::string(kMemCard));
  EXPECT_NO_THROW(card.CheckPageMap(FromHex("04 05 06")));
  EXPECT_NO_THROW(card.CheckPageMap({}));
  // Counted after all the refusals and the two accepted maps: checking a map does not talk to the
  // card either.
  EXPECT_EQ(fake_.Count(Call::Transmit), 0u);

  card.Disconnect();
  EXPECT_EQ(Raised([&] { card.ReadBinaryLong({}, 0, 4); }), "coded 4 from PCSCCard");
}

TEST_F(UltralightCardTest, RefusedWritesAreCodedErrorsAndStopTheLongWrite) {
  // A locked page: the card refuses the write and the pages after it are
  // not touched.
  const std::pair<const char*, const char*> cases[] = {
      {"6581", "storage 1"}, {"6986", "storage 4"}, {"6A82", "coded 15"}, {"6400", "coded 10"}};
  for (const auto& [sw, expected] : cases) {
    SCOPED_TRACE(sw);
    auto& card =
        Connect(kScm, {S("FF D6 00 04 04 01020304", kOk), S("FF D6 00 05 04 05060708", sw)});
    // Twelve bytes make three pages, but the script ends at the refused second one. Page 4 has
    // been written by then and stays so; a failed long write is not undone.
    EXPECT_EQ(Raised([&] { card.WriteBinaryLong({}, 0, FromHex("0102030405060708090A0B0C")); }),
              expected + std::string(kMemCard));
    EXPECT_TRUE(script_->Finished());
    // The refusing answer remains as the response, so a caller can still read the status word
    // after the exception.
    EXPECT_EQ(ResponseHex(), sw);
  }
}

}  // namespace
}  // namespace pcsc1c
