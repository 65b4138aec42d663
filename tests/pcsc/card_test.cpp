#include "errors/exceptions.h"
#include "fake_pcsc.h"
#include "raised.h"
#include "pcsc/card.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FakePcsc;
using testing::CodedErrorOf;
using testing::ErrorCodeOf;
using testing::FixedCard;
using testing::ScriptedCard;

const Bytes kAtr = {0x3B, 0x02, 0x14, 0x50};
const std::string kReader = "Generic Reader 00 00";
const std::string kCcid = "ACS CCID USB Reader 00 00";
const std::string kAcr38 = "ACS ACR38U-CCID 00 00";

class CardTest : public ::testing::Test {
 protected:
  CardTest() {
    fake_.AddReader(kReader);
    fake_.AddReader(kCcid);
    fake_.AddReader(kAcr38);
  }
  FakePcsc fake_;
};

TEST_F(CardTest, ConnectNeedsAReaderName) {
  CPCSCCard card(fake_.env());
  EXPECT_EQ(CodedErrorOf([&] { card.Connect(); }), 6);
  EXPECT_EQ(fake_.Count(Call::Connect), 0u);
}

TEST_F(CardTest, ConnectUsesTheParametersAndReadsTheAtr) {
  fake_.InsertCard(kReader, kAtr);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  EXPECT_TRUE(card.Connected());
  EXPECT_EQ(card.Atr(), kAtr);
  EXPECT_EQ(fake_.Args(Call::Connect),
            (std::vector<std::string>{"\"Generic Reader 00 00\", 0x2, 0x3"}));
  EXPECT_EQ(fake_.Args(Call::Status).at(0).substr(fake_.Args(Call::Status).at(0).find(',')),
            ", name room 0xC8, atr room 0x24");

  card.SetShareMode(SCARD_SHARE_EXCLUSIVE);
  card.SetPreferredProtocols(SCARD_PROTOCOL_T1);
  card.Connect();  // reconnects: the old handle goes first
  EXPECT_EQ(fake_.Count(Call::Disconnect), 1u);
  EXPECT_EQ(fake_.OpenCards(), 1);
  EXPECT_EQ(fake_.Args(Call::Connect).back(), "\"Generic Reader 00 00\", 0x1, 0x2");
}

TEST_F(CardTest, FailedStatusAfterConnectLeavesNothingConnected) {
  fake_.InsertCard(kReader, kAtr);
  fake_.Fail(Call::Status, SCARD_W_REMOVED_CARD);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  EXPECT_EQ(ErrorCodeOf([&] { card.Connect(); }), static_cast<std::uint32_t>(SCARD_W_REMOVED_CARD));
  EXPECT_FALSE(card.Connected());
  EXPECT_TRUE(card.Atr().empty());
  EXPECT_EQ(fake_.OpenCards(), 0);
}

TEST_F(CardTest, FailedConnectLeavesNothingConnected) {
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");  // no card in it
  EXPECT_EQ(ErrorCodeOf([&] { card.Connect(); }), static_cast<std::uint32_t>(SCARD_E_NO_SMARTCARD));
  EXPECT_FALSE(card.Connected());
  EXPECT_EQ(CodedErrorOf([&] { card.Transmit(Bytes{0x00}, 2); }), 4);
}

TEST_F(CardTest, EverythingButDisconnectNeedsAConnection) {
  CPCSCCard card(fake_.env());
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"Status", [&] { card.Status(); }},
      {"Transmit", [&] { card.Transmit(Bytes{0x00, 0xA4}, 2); }},
      {"Control", [&] { card.Control(1, nullptr, 0, 2); }},
      {"BeginTransaction", [&] { card.BeginTransaction(); }},
      {"EndTransaction", [&] { card.EndTransaction(); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(CodedErrorOf(call), 4) << name;
  EXPECT_EQ(fake_.Count(Call::Transmit) + fake_.Count(Call::Control), 0u);
  card.Disconnect();
  EXPECT_EQ(fake_.Count(Call::Disconnect), 0u);
}

TEST_F(CardTest, TransmitKeepsTheWholeResponseAndItsStatusWord) {
  auto answers = std::make_shared<ScriptedCard>(std::vector<ScriptedCard::Step>{
      {{0x00, 0xA4, 0x04, 0x00, 0x00}, {0x90, 0x00}},
      {{0x00, 0xB0, 0x00, 0x00, 0x01}, {0x42}},
      {{0xFF, 0xCA, 0x00, 0x00, 0x00}, {0x04, 0xA1, 0xB2, 0xC3, 0x62, 0x82}},
  });
  fake_.InsertCard(kReader, kAtr, answers);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();

  card.Transmit(Bytes{0x00, 0xA4, 0x04, 0x00, 0x00}, 258);
  EXPECT_EQ(card.Response(), (Bytes{0x90, 0x00}));
  EXPECT_EQ(card.StatusWord(), 0x9000);
  card.Transmit(Bytes{0x00, 0xB0, 0x00, 0x00, 0x01}, 258);
  EXPECT_EQ(card.Response(), Bytes{0x42});
  EXPECT_EQ(card.StatusWord(), 0);  // one byte is no status word
  card.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 6);
  EXPECT_EQ(card.StatusWord(), 0x6282);
  EXPECT_EQ(card.Response().size(), 6u);
  EXPECT_TRUE(answers->Finished());
  EXPECT_EQ(fake_.Args(Call::Transmit).front(), "T1, 00 A4 04 00 00, room 0x102");
}

TEST_F(CardTest, TransmitFailureEmptiesTheResponse) {
  fake_.InsertCard(kReader, kAtr, std::make_shared<FixedCard>(Bytes{0x61, 0x10, 0x90, 0x00}));
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  card.Transmit(Bytes{0x00, 0x84, 0x00, 0x00, 0x02}, 4);
  ASSERT_EQ(card.StatusWord(), 0x9000);
  // A response room too small is the manager's failure, not a short answer.
  EXPECT_EQ(ErrorCodeOf([&] { card.Transmit(Bytes{0x00, 0x84, 0x00, 0x00, 0x02}, 3); }),
            static_cast<std::uint32_t>(SCARD_E_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(card.Response().empty());
  EXPECT_EQ(card.StatusWord(), 0);
}

TEST_F(CardTest, SendHeaderFollowsTheActiveProtocol) {
  const std::pair<DWORD, const char*> cases[] = {
      {SCARD_PROTOCOL_T0, "T0"}, {SCARD_PROTOCOL_T1, "T1"}, {SCARD_PROTOCOL_RAW, "Traw"}};
  for (const auto& [protocol, header] : cases) {
    FakePcsc fake;
    fake.AddReader(kReader).protocol = protocol;
    fake.InsertCard(kReader, kAtr, std::make_shared<FixedCard>(Bytes{0x90, 0x00}));
    CPCSCCard card(fake.env());
    card.SetReaderName(u"Generic Reader 00 00");
    card.SetPreferredProtocols(protocol);
    card.Connect();
    card.Transmit(Bytes{0x00}, 2);
    EXPECT_EQ(fake.Args(Call::Transmit).at(0).substr(0, std::string(header).size() + 1),
              std::string(header) + ",");
  }
}

TEST_F(CardTest, ControlLeavesItsOutputInTheResponseAndTheStatusWordAlone) {
  fake_.InsertCard(kReader, kAtr, std::make_shared<FixedCard>(Bytes{0x90, 0x00}));
  fake_.controlResponse = {0xAA, 0xBB, 0xCC};
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  card.Transmit(Bytes{0x00}, 2);
  const std::uint8_t input[] = {0x01, 0x02};
  card.Control(0x42000C0C, input, 2, 16);
  EXPECT_EQ(card.Response(), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(card.StatusWord(), 0x9000);
  EXPECT_EQ(fake_.Args(Call::Control).back(), "0x42000C0C, 01 02, room 0x10");
  fake_.Fail(Call::Control, SCARD_E_NOT_TRANSACTED);
  EXPECT_EQ(ErrorCodeOf([&] { card.Control(1, input, 2, 16); }),
            static_cast<std::uint32_t>(SCARD_E_NOT_TRANSACTED));
  EXPECT_TRUE(card.Response().empty());
}

TEST_F(CardTest, TransactionsNestAndEndNeedsABegin) {
  fake_.InsertCard(kReader, kAtr);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  EXPECT_EQ(CodedErrorOf([&] { card.EndTransaction(); }), 5);
  card.BeginTransaction();
  card.BeginTransaction();
  EXPECT_EQ(card.TransactionCount(), 2u);
  card.SetDisconnectDisposition(SCARD_RESET_CARD);
  card.EndTransaction();
  card.EndTransaction();
  EXPECT_EQ(card.TransactionCount(), 0u);
  EXPECT_EQ(fake_.Args(Call::EndTransaction).back().substr(fake_.Args(Call::EndTransaction).back().find(',')),
            ", 0x1");
  fake_.Fail(Call::BeginTransaction, SCARD_E_SHARING_VIOLATION);
  EXPECT_EQ(ErrorCodeOf([&] { card.BeginTransaction(); }),
            static_cast<std::uint32_t>(SCARD_E_SHARING_VIOLATION));
  EXPECT_EQ(card.TransactionCount(), 0u);
  card.BeginTransaction();
  fake_.Fail(Call::EndTransaction, SCARD_W_RESET_CARD);
  EXPECT_EQ(ErrorCodeOf([&] { card.EndTransaction(); }), static_cast<std::uint32_t>(SCARD_W_RESET_CARD));
  EXPECT_EQ(card.TransactionCount(), 1u);
  // Disconnect forgets them.
  card.Disconnect();
  EXPECT_EQ(card.TransactionCount(), 0u);
}

TEST_F(CardTest, DisconnectUsesTheDispositionAndKeepsTheLastResponse) {
  fake_.InsertCard(kReader, kAtr, std::make_shared<FixedCard>(Bytes{0x90, 0x00}));
  {
    CPCSCCard card(fake_.env());
    card.SetReaderName(u"Generic Reader 00 00");
    card.Connect();
    card.Transmit(Bytes{0x00}, 2);
    card.SetDisconnectDisposition(SCARD_UNPOWER_CARD);
    card.Disconnect();
    EXPECT_FALSE(card.Connected());
    EXPECT_TRUE(card.Atr().empty());
    EXPECT_EQ(card.Response(), (Bytes{0x90, 0x00}));
    EXPECT_EQ(card.StatusWord(), 0x9000);
    EXPECT_EQ(fake_.Args(Call::Disconnect).back().substr(fake_.Args(Call::Disconnect).back().find(',')), ", 0x2");
    card.Connect();
  }
  // Destruction disconnected the card and released the context.
  EXPECT_EQ(fake_.OpenCards(), 0);
  EXPECT_EQ(fake_.OpenContexts(), 0);
}

TEST_F(CardTest, StatusReportsStateAndProtocol) {
  fake_.InsertCard(kReader, kAtr);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  const auto status = card.Status();
  EXPECT_EQ(status.state, static_cast<DWORD>(SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE));
  EXPECT_EQ(status.protocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
  EXPECT_EQ(fake_.Args(Call::Status).back().substr(fake_.Args(Call::Status).back().find(',')),
            ", name room 0xC8, atr room 0x20");
}

TEST_F(CardTest, AcsCcidKeepsTheCardTypeForTheNextConnect) {
  auto answers = std::make_shared<ScriptedCard>(std::vector<ScriptedCard::Step>{
      {{0xFF, 0xA4, 0x00, 0x00, 0x01, 0x02}, {0x90, 0x00}},
  });
  fake_.InsertCard(kCcid, kAtr, answers);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"ACS CCID USB Reader 00 00");
  card.AdjustReaderModeForACSReader(7);
  EXPECT_EQ(fake_.Count(Call::Connect) + fake_.Count(Call::Transmit), 0u);
  card.Connect();
  EXPECT_TRUE(answers->Finished());
  EXPECT_EQ(fake_.Args(Call::Transmit).back(), "T1, FF A4 00 00 01 02, room 0x2");
}

TEST_F(CardTest, AcsCcidSelectionRefusedKeepsTheCardConnected) {
  fake_.InsertCard(kCcid, kAtr, std::make_shared<FixedCard>(Bytes{0x63, 0x00}));
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"ACS CCID USB Reader 00 00");
  card.AdjustReaderModeForACSReader(1);
  EXPECT_EQ(CodedErrorOf([&] { card.Connect(); }), 10);
  EXPECT_TRUE(card.Connected());
}

TEST_F(CardTest, AcsCcidSelectsNothingInDirectModeOrForTypesWithoutCode) {
  for (const auto& [type, share] : std::vector<std::pair<std::uint32_t, DWORD>>{
           {7, SCARD_SHARE_DIRECT}, {0, SCARD_SHARE_SHARED}, {22, SCARD_SHARE_SHARED}, {24, SCARD_SHARE_SHARED}}) {
    FakePcsc fake;
    fake.AddReader(kCcid);
    fake.InsertCard(kCcid, kAtr);
    CPCSCCard card(fake.env());
    card.SetReaderName(u"ACS CCID USB Reader 00 00");
    card.SetShareMode(share);
    card.AdjustReaderModeForACSReader(type);
    card.Connect();
    EXPECT_EQ(fake.Count(Call::Transmit), 0u) << type;
  }
}

TEST_F(CardTest, OtherAcsReadersGetTheCardTypeByControlInDirectMode) {
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"ACS ACR38U-CCID 00 00");
  card.AdjustReaderModeForACSReader(0x01020304);
  EXPECT_EQ(fake_.Args(Call::Connect), (std::vector<std::string>{"\"ACS ACR38U-CCID 00 00\", 0x3, 0x0"}));
  EXPECT_EQ(fake_.Args(Call::Control), (std::vector<std::string>{"0x4200080C, 04 03 02 01, room 0x109"}));
  EXPECT_EQ(fake_.Args(Call::Disconnect).size(), 1u);
  EXPECT_EQ(fake_.Args(Call::Disconnect).back().substr(fake_.Args(Call::Disconnect).back().find(',')), ", 0x2");
  EXPECT_FALSE(card.Connected());
  EXPECT_EQ(card.ShareMode(), static_cast<DWORD>(SCARD_SHARE_SHARED));
  EXPECT_EQ(card.PreferredProtocols(), 3u);
  EXPECT_EQ(card.DisconnectDisposition(), static_cast<DWORD>(SCARD_LEAVE_CARD));
}

TEST_F(CardTest, FailedControlStillDisconnectsAndRestoresTheParameters) {
  fake_.Fail(Call::Control, SCARD_E_UNSUPPORTED_FEATURE);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"ACS ACR38U-CCID 00 00");
  card.SetShareMode(SCARD_SHARE_EXCLUSIVE);
  EXPECT_EQ(ErrorCodeOf([&] { card.AdjustReaderMode(); }),
            static_cast<std::uint32_t>(SCARD_E_UNSUPPORTED_FEATURE));
  EXPECT_EQ(fake_.Args(Call::Control).back(), "0x4200080C, 00 00 00 00, room 0x109");
  EXPECT_FALSE(card.Connected());
  EXPECT_EQ(fake_.OpenCards(), 0);
  EXPECT_EQ(card.ShareMode(), static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));

  fake_.Fail(Call::Connect, SCARD_E_READER_UNAVAILABLE);
  EXPECT_EQ(ErrorCodeOf([&] { card.AdjustReaderMode(); }),
            static_cast<std::uint32_t>(SCARD_E_READER_UNAVAILABLE));
  EXPECT_EQ(card.ShareMode(), static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
}

TEST_F(CardTest, NonAcsReadersIgnoreTheCardType) {
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.AdjustReaderModeForACSReader(7);
  EXPECT_TRUE(fake_.Args(Call::Connect).empty());
  EXPECT_EQ(card.AcsCardType(), 0u);
}

TEST_F(CardTest, RenamingWhileConnectedKeepsTheConnection) {
  fake_.InsertCard(kReader, kAtr);
  fake_.InsertCard(kAcr38, kAtr);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  card.SetReaderName(u"ACS ACR38U-CCID 00 00");
  EXPECT_TRUE(card.Connected());
  EXPECT_EQ(card.Class().family, ReaderFamily::ACS);
  card.Connect();
  EXPECT_EQ(fake_.Args(Call::Connect).back(), "\"ACS ACR38U-CCID 00 00\", 0x2, 0x3");
}

}  // namespace
}  // namespace pcsc1c
