// The command layer on the scripted fake: connecting, identification,
// options and speeds, the file commands and the plain exchanges.
#include <gtest/gtest.h>

#include "acos_fixture.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FromHex;
using testing::kAcosAtr;
using testing::kAcsReader;
using testing::Raised;
using testing::S;
using testing::ScriptedCard;
using testing::ToHex;
using testing::U16;
using testing::VersionSteps;

class AcosCardTest : public testing::AcosOnFake {};

constexpr char kAcos[] = "coded 0 from PCSCCard_ACOS";

TEST_F(AcosCardTest, ConnectWantsAnAcosAtrAndT0) {
  // Reset is the disposition before anything is configured; the refused connect further down is
  // closed with it as well.
  EXPECT_EQ(card_.DisconnectDisposition(), static_cast<DWORD>(SCARD_RESET_CARD));
  // The preference for T1 must have no effect: the connect below still asks for T0 alone.
  card_.SetPreferredProtocols(SCARD_PROTOCOL_T1);
  card_.SetReaderName(U16(kAcsReader));

  // Eight bytes, the shortest ATR the check accepts.
  fake_.InsertCard(kAcsReader, FromHex("3BBE110000410138"));
  card_.Connect();
  EXPECT_TRUE(card_.Connected());
  EXPECT_EQ(fake_.Last(Call::Connect).protocols, static_cast<DWORD>(SCARD_PROTOCOL_T0));

  // Seven bytes are not an ACOS ATR: refused, and nothing stays connected.
  fake_.InsertCard(kAcsReader, FromHex("3BBE1100004101"));
  EXPECT_EQ(Raised([&] { card_.Connect(); }), "coded 18 from PCSCCard_ACOS");
  EXPECT_FALSE(card_.Connected());
  EXPECT_EQ(fake_.OpenCards(), 0);
  EXPECT_EQ(fake_.Last(Call::Disconnect).disposition, static_cast<DWORD>(SCARD_RESET_CARD));

  // With the check off, the same seven-byte ATR that was just refused connects.
  card_.SetATRCheckEnforced(false);
  card_.Connect();
  EXPECT_TRUE(card_.Connected());
}

TEST_F(AcosCardTest, VersionIsReadOncePerConnection) {
  // Two version exchanges in one script. The first connection may use only the first pair, or the
  // second connection would find no steps left.
  Script(VersionSteps("18") + VersionSteps("00"));
  EXPECT_EQ(card_.GetVersion(), 324u);
  EXPECT_EQ(card_.GetVersion(), 324u);
  // One select and one record read; the second GetVersion sent nothing.
  EXPECT_EQ(Transmits(), 2u);
  // A new connection starts without it.
  fake_.InsertCard(kAcsReader, kAcosAtr, script_);
  card_.Connect();
  EXPECT_EQ(card_.GetVersion(), 3256u);
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosCardTest, UnknownMemorySizeIsAnUnexpectedAnswerAndNotCached) {
  // Memory byte 0C belongs to no known version. The second call has to send both commands again,
  // and this time the record has 02 where ACOS3 has 03, which gives version 1.
  Script({S("80A4000002FF00", "9000"), S("80B2010008", "416E875C16ADFB07C329"),
          S("80A4000002FF00", "9000"), S("80B2010008", "41434F53020100189000")});
  EXPECT_EQ(Raised([&] { card_.GetVersion(); }), "coded 10 from PCSCCard_ACOS");
  EXPECT_EQ(card_.GetVersion(), 1u);
}

TEST_F(AcosCardTest, SerialNumberIsCached) {
  // Steps for a single read only, so a second trip to the card would have no answer waiting.
  Script({S("80A4000002FF00", "9000"), S("80B2000008", "01020304050607089000")});
  EXPECT_EQ(ToHex(card_.GetSerialNumber()), "0102030405060708");
  EXPECT_EQ(ToHex(card_.GetSerialNumber()), "0102030405060708");
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosCardTest, BuggedRevisionIsTheExactRecordOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"41434F5303010008", true}, {"41434F5303010007", false}, {"41434F5303010009", false}};
  for (const auto& [record, bugged] : cases) {
    // Script reconnects for each case, which drops the version data kept from the case before.
    Script({S("80A4000002FF00", "9000"), S("80B2010008", std::string(record) + "9000")});
    EXPECT_EQ(card_.IsBuggedACOS3_KcKt(), bugged) << record;
  }
}

TEST_F(AcosCardTest, Stage) {
  // Bit 7 of the fourth byte in FF02 decides first, and when it is set FF01 is not read at all.
  Script({S("80A4000002FF02", "9000"), S("80B2000004", "000000809000")});
  EXPECT_EQ(card_.GetStage(), 2);
  // With that bit clear, bit 7 of the first byte in FF01 tells stage 1 from stage 0.
  Script({S("80A4000002FF02", "9000"), S("80B2000004", "000000009000"), S("80A4000002FF01", "9000"),
          S("80B2000001", "809000")});
  EXPECT_EQ(card_.GetStage(), 1);
  // Each bit except the two that count is set, so a test on the wrong bit or byte would not give
  // 0.
  Script({S("80A4000002FF02", "9000"), S("80B2000004", "FFFFFF7F9000"), S("80A4000002FF01", "9000"),
          S("80B2000001", "7F9000")});
  EXPECT_EQ(card_.GetStage(), 0);
}

TEST_F(AcosCardTest, OptionsAndPersonalization) {
  Script({S("80A4000002FF01", "9000"), S("80B2000001", "C09000"), S("80A4000002FF01", "9000"),
          S("80D2000001 41", "9000"), S("80A4000002FF02", "9000"), S("80B2000003", "0102039000"),
          S("80A4000002FF02", "9000"), S("80D2000004 03081F80", "9000"),
          S("80A4000002FF02", "9000"), S("80D2000004 00000000", "9000")});
  EXPECT_EQ(card_.ReadManufacturerOptions(), 0xC0);
  card_.Manufacture(0x41);
  const auto o = card_.ReadPersonalizationOptions();
  EXPECT_EQ(o.optionRegister, 1);
  EXPECT_EQ(o.securityOptionRegister, 2);
  EXPECT_EQ(o.fileCount, 3);
  // 31 files go out as 1F, and the true flag becomes 80 in the fourth byte.
  card_.Personalize(0x03, 0x08, 31, true);
  // 32 is the first file count refused. The script has no step for this call, so the refusal must
  // come before anything is sent.
  EXPECT_EQ(Raised([&] { card_.Personalize(0, 0, 32, true); }), kAcos);
  card_.Personalize(0, 0, 0, false);
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosCardTest, CardSpeedByVersion) {
  const struct {
    const char* memory;
    std::uint32_t rate;
    const char* written;  // the code byte, or the error
  } cases[] = {
      {"10", 0x7FFFFFFF, "95"},
      {"18", 0x7FFFFFFF, "96"},
      {"10", 223200, "coded 9 from PCSCCard_ACOS"},
      {"18", 19200, "coded 0 from PCSCCard_ACOS"},
      {"18", 13950, "92"},
      {"08", 9600, "11"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptedCard::Step> steps = VersionSteps(c.memory);
    // Two characters are a code byte to be written; an error text is longer. Only the writing
    // cases get steps for the speed file, so a refused rate must stop after the version is read.
    const bool writes = std::string(c.written).size() == 2;
    if (writes) {
      steps.push_back(S("80A4000002FF07", "9000"));
      steps.push_back(S("80D2000001" + std::string(c.written), "9000"));
    }
    Script(steps);
    const std::string raised = Raised([&] { card_.SetCardSpeed(c.rate); });
    EXPECT_EQ(raised, writes ? "nothing" : c.written) << c.memory << " " << c.rate;
    EXPECT_TRUE(ScriptDone()) << c.memory << " " << c.rate;
  }
}

TEST_F(AcosCardTest, Acos2RunsAtOneSpeedWithoutASpeedFile) {
  // A version record of zeros gives version 1.
  const std::vector<ScriptedCard::Step> acos2 = {S("80A4000002FF00", "9000"),
                                                 S("80B2010008", "00000000000000009000")};
  Script(acos2);
  // Both 9600 and the request for the fastest speed are met by the single speed there is, so
  // nothing is written.
  card_.SetCardSpeed(9600);
  card_.SetCardSpeed(0x7FFFFFFF);
  EXPECT_EQ(Transmits(), 2u);  // the version only
  EXPECT_EQ(Raised([&] { card_.SetCardSpeed(13950); }), "coded 9 from PCSCCard_ACOS");

  // Without the file: no speed to set, and the default to read.
  Script(VersionSteps("10") + std::vector<ScriptedCard::Step>{S("80A4000002FF07", "6A82"),
                                                              S("80A4000002FF07", "6A82"),
                                                              S("80A4000002FF07", "6982")});
  EXPECT_EQ(Raised([&] { card_.SetCardSpeed(13950); }), "coded 9 from PCSCCard_ACOS");
  EXPECT_EQ(card_.GetCardSpeed(), 9600u);
  EXPECT_EQ(Raised([&] { card_.GetCardSpeed(); }), "coded 14 from PCSCCard_ACOS");
}

TEST_F(AcosCardTest, GetCardSpeedReadsTheCode) {
  Script({S("80A4000002FF07", "9000"), S("80B2000001", "969000"), S("80A4000002FF07", "9000"),
          S("80B2000001", "119000"), S("80A4000002FF07", "9000"), S("80B2000001", "429000")});
  EXPECT_EQ(card_.GetCardSpeed(), 223200u);
  EXPECT_EQ(card_.GetCardSpeed(), 9600u);
  // Code 42 is not in the speed table and reads as 9600.
  EXPECT_EQ(card_.GetCardSpeed(), 9600u);
}

TEST_F(AcosCardTest, FileCommands) {
  Script({S("80A40000021234", "9103"), S("80A40000021235", "9000"), S("80A40000021236", "6A82"),
          S("80B2050004", "010203049000"), S("80B2050004", "0102039000"), S("80B2060004", "6A83"),
          S("80D2010003 AABBCC", "9000"), S("80B00102 02", "AABB9000"),
          S("80D00102 02 AABB", "9000"), S("8030000000", "9000")});
  // The second byte of a 91xx status is returned, here 03; a plain 9000 gives 0xFF instead.
  EXPECT_EQ(card_.SelectFile(0x1234), 3);
  EXPECT_EQ(card_.SelectFile(0x1235), 0xFF);
  EXPECT_EQ(Raised([&] { card_.SelectFile(0x1236); }), "coded 15 from PCSCCard_ACOS");
  card_.ReadRecord(5, 4);
  EXPECT_EQ(ResponseHex(), "010203049000");
  // The status is 9000, but three bytes came where four were asked for, which counts as an
  // unexpected answer.
  EXPECT_EQ(Raised([&] { card_.ReadRecord(5, 4); }), "coded 10 from PCSCCard_ACOS");
  EXPECT_EQ(Raised([&] { card_.ReadRecord(6, 4); }), "coded 16 from PCSCCard_ACOS");
  card_.WriteRecord(FromHex("AABBCC"), 1);
  card_.ReadBinaryBlock(0x0102, 2);
  card_.WriteBinaryBlock(FromHex("AABB"), 0x0102);
  card_.ClearCard();
  EXPECT_TRUE(ScriptDone());
  // A select brings back no data, so its receive buffer holds just the two status bytes.
  EXPECT_EQ(fake_.Records(Call::Transmit)[0].room, 2u);

  // Refused before anything is sent.
  fake_.ClearCalls();
  EXPECT_EQ(Raised([&] { card_.ReadRecord(1, 0); }), kAcos);
  EXPECT_EQ(Raised([&] { card_.WriteRecord({}, 1); }), kAcos);
  // The length goes into one byte of the APDU, so 256 bytes cannot be described.
  EXPECT_EQ(Raised([&] { card_.WriteRecord(Bytes(256, 1), 1); }), kAcos);
  EXPECT_EQ(Raised([&] { card_.WriteBinaryBlock({}, 0); }), kAcos);
  EXPECT_EQ(Transmits(), 0u);
}

TEST_F(AcosCardTest, PendingDataIsFetched) {
  Script({S("80B2000010", "6110"), S("80C0000010", "00D37C66D8B694B5924F26594D869D5CD448"),
          S("80CA000000", "6C04"), S("80C0000004", "112233449000"), S("80CA000000", "6A82"),
          S("0000000000", "6102"), S("80C0000002", "019000")});
  // 6110 announces 16 bytes, and TransmitSM collects them itself with a GET RESPONSE for 10 hex.
  card_.TransmitSM(FromHex("80B2000010"));
  EXPECT_EQ(ResponseHex(), "00D37C66D8B694B5924F26594D869D5CD448");
  // 6C is answered with GET RESPONSE too, not with the command repeated.
  card_.TransmitSM(FromHex("80CA000000"));
  EXPECT_EQ(ResponseHex(), "112233449000");
  // A refusal passes TransmitSM and is raised by the checked form.
  card_.TransmitSM(FromHex("80CA000000"));
  EXPECT_EQ(card_.StatusWord(), 0x6A82);
  EXPECT_EQ(Raised([&] { card_.GetResponse(); }), "coded 10 from PCSCCard_ACOS");
  // Two commands with their GET RESPONSE and the refused one make five. GetResponse found neither
  // 61 nor 6C in the status word and raised without sending.
  EXPECT_EQ(Transmits(), 5u);
  // GET RESPONSE must bring exactly what was announced.
  card_.Transmit(FromHex("0000000000"), 2);
  EXPECT_EQ(Raised([&] { card_.GetResponse(); }), "coded 10 from PCSCCard_ACOS");
}

TEST_F(AcosCardTest, NotConnected) {
  // The source is PCSCCard here, without the ACOS suffix the other errors carry.
  EXPECT_EQ(Raised([&] { card_.GetVersion(); }), "coded 4 from PCSCCard");
  EXPECT_EQ(Raised([&] { card_.ClearCard(); }), "coded 4 from PCSCCard");
}

}  // namespace
}  // namespace pcsc1c
