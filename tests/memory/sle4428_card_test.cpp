/*
 * Runs CPCSCCard_SLE4428 against a fake PC/SC layer and fake vendor libraries and checks what each
 * reader family makes of the same operation. The ACS readers follow a script of expected commands
 * and canned answers, while OMNIKEY and SCM calls are recorded as text and work on one shared
 * memory image. A test connects, presents the PIN where the operation needs it, runs the operation
 * and compares the commands or calls, the response and the error text. Connecting anew installs a
 * new script, forgets the PIN and empties the vendor call record, but the count of transmitted
 * commands runs on through the whole test.
 */
#include "cards/memory/sle4428_card.h"

#include <gtest/gtest.h>

#include "memory/memory_card_fixture.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FromHex;
using testing::kAcr38;
using testing::kAcsCcid;
using testing::kAtr4428;
using testing::kOmnikey;
using testing::kScm;
using testing::Raised;
using testing::Ramp;
using testing::S;
using testing::ScriptedCard;
using testing::ToHex;
using testing::U16;

using Steps = std::vector<ScriptedCard::Step>;

const Bytes kPin = FromHex("1234");
// Both ACS firmwares share this exchange: the answer is a counter byte, the two PIN bytes echoed
// and the status word.
const Steps kAcsPin = {S("FF20000002 1234", "FF 1234 9000")};

// Has to match the text from Raised letter for letter. In these tests 0 stands for a bad argument,
// 10 for an unusable answer, 11 for a wrong PIN, 12 for a blocked one and 14 for an operation
// tried before the PIN.
std::string Coded(int code) { return "coded " + std::to_string(code) + " from PCSCCard_SLE4428"; }

// Takes the first list by value, so appending to it leaves shared constants such as kAcsPin
// unchanged.
Steps Then(Steps first, const Steps& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

class Sle4428CardTest : public testing::MemoryCardOnFake<CPCSCCard_SLE4428> {
 protected:
  Sle4428CardTest() {
    // A byte holds the low eight bits of its address, so values repeat after 256: address 300
    // holds 2C.
    for (unsigned i = 0; i < 1024; ++i) vendor_.memory[i] = static_cast<std::uint8_t>(i);
  }
  CPCSCCard_SLE4428& Connected(const std::string& reader, const Steps& steps = {}) {
    return ConnectTo(reader, steps, kAtr4428);
  }
  // Connected with the PIN presented, each family in its own way.
  CPCSCCard_SLE4428& Opened(const std::string& reader, const Steps& steps = {}) {
    // Only the ACS path sends the PIN through the script. Put before the steps of a vendor reader,
    // the PIN step would never be consumed.
    const bool acs = reader == kAcr38 || reader == kAcsCcid;
    Connected(reader, acs ? Then(kAcsPin, steps) : steps);
    card_.PresentPIN(kPin);
    // Drops the call that presented the PIN, so a test lists just the calls of its own operation.
    vendor_.calls.clear();
    return card_;
  }
};

// The data read instruction is B2 on the ACR38 firmware and B0 on the CCID
// firmware; chunks of 255 bytes at most, in address order.
TEST_F(Sle4428CardTest, LongReadOnEachFamily) {
  const struct {
    const std::string* reader;
    std::string ins;
  } acs[] = {{&kAcr38, "B2"}, {&kAcsCcid, "B0"}};
  for (const auto& c : acs) {
    // 600 bytes split into 255, 255 and 90 (5A). The two bytes after the instruction are the
    // address, high byte first: 00FF is 255 and 01FE is 510.
    Connected(*c.reader, {S("FF" + c.ins + "0000FF", Ramp(0, 255) + "9000"),
                          S("FF" + c.ins + "00FFFF", Ramp(255, 255) + "9000"),
                          S("FF" + c.ins + "01FE5A", Ramp(510, 90) + "9000")});
    card_.Read(0, 600);
    EXPECT_EQ(ResponseHex(), Ramp(0, 600)) << *c.reader;
    EXPECT_TRUE(script_->Finished()) << *c.reader;
    // Room for 255 data bytes and the two status bytes, even for the last chunk, which returns 90.
    EXPECT_EQ(fake_.Last(Call::Transmit).room, 257u);
  }
  Connected(kOmnikey);
  // The vendor libraries get the whole range in one call; the split at 255 bytes belongs to the
  // ACS path.
  card_.Read(100, 600);
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"3WBPReadData 600 @100"});
  EXPECT_EQ(ResponseHex(), Ramp(100, 600));
  EXPECT_EQ(vendor_.handles, std::vector<SCARDHANDLE>{card_.handle()});
  Connected(kScm);
  // 1021 is the longest read from address 0, since the counter and the PIN fill addresses 1021 to
  // 1023.
  card_.Read(0, 1021);
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"MCardReadMemory zone 0 @0 1021"});
  EXPECT_EQ(ResponseHex(), Ramp(0, 1021));
}

TEST_F(Sle4428CardTest, WholeDataAreaReadOnAcs) {
  Steps steps;
  // Builds the script for chunks at 0, 255, 510, 765 and 1020; the last one holds a single byte.
  for (unsigned at = 0; at < 1021; at += 255) {
    const unsigned n = std::min(255u, 1021 - at);
    steps.push_back(
        S("FFB2" + ToHex(Bytes{static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at),
                               static_cast<std::uint8_t>(n)}),
          Ramp(at, n) + "9000"));
  }
  // Checks the loop above, so a slip in it cannot shorten the script unnoticed.
  ASSERT_EQ(steps.size(), 5u);
  Connected(kAcr38, steps);
  card_.Read(0, 1021);
  EXPECT_EQ(ResponseHex(), Ramp(0, 1021));
  EXPECT_TRUE(script_->Finished());
}

TEST_F(Sle4428CardTest, LongWriteOnEachFamily) {
  // The values start at 7 and the write at address 100, so an address used as a data offset, or
  // the reverse, would show up in the script.
  const Bytes data = FromHex(Ramp(7, 600));
  for (const auto* reader : {&kAcr38, &kAcsCcid}) {
    Opened(*reader,
           {S("FFD00064FF" + Ramp(7, 255), "9000"), S("FFD00163FF" + Ramp(7 + 255, 255), "9000"),
            S("FFD002625A" + Ramp(7 + 510, 90), "9000")});
    card_.Write(100, data);
    EXPECT_TRUE(script_->Finished()) << *reader;
    // A write answers with a status word alone.
    EXPECT_EQ(fake_.Last(Call::Transmit).room, 2u);
  }
  Opened(kOmnikey);
  card_.Write(100, data);
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"3WBPWriteData 600 @100 0"});
  EXPECT_EQ(ToHex(Bytes(vendor_.memory.begin() + 100, vendor_.memory.begin() + 700)), Ramp(7, 600));
  Opened(kScm);
  // The last two data bytes, 1019 and 1020: the range ends right before the counter.
  card_.Write(1019, FromHex("BEEF"));
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"MCardWriteMemory zone 0 @1019 2"});
}

TEST_F(Sle4428CardTest, AcsAnswersThatFailTheTest) {
  // The first answer has all 16 bytes but a warning status; the second has a good status but only
  // 15 bytes. Either one alone must fail the read.
  Connected(kAcr38, {S("FFB2000010", Ramp(0, 16) + "6281"), S("FFB2000010", Ramp(0, 15) + "9000")});
  EXPECT_EQ(Raised([&] { card_.Read(0, 16); }), Coded(10));
  EXPECT_EQ(Raised([&] { card_.Read(0, 16); }), Coded(10));
  Opened(kAcsCcid, {S("FFD0000001 AA", "6581")});
  EXPECT_EQ(Raised([&] { card_.Write(0, FromHex("AA")); }), Coded(10));
}

TEST_F(Sle4428CardTest, DataRangesEndBeforeThePinArea) {
  Opened(kAcr38);
  // Presenting the PIN has already sent a command, so the test compares with this count and not
  // with zero. With the PIN presented, the refusals below can come only from the range.
  const std::size_t sent = Transmits();
  const struct {
    // The large values catch a check that adds in 32 bits: 1000 + FFFFFFF0 wraps round to 984,
    // which looks like an end inside the data area.
    std::uint32_t address, length;
  } bad[] = {{1021, 1}, {0, 0},          {0, 1022},       {1020, 2},
             {1, 1021}, {0xFFFFFFFF, 1}, {0, 0xFFFFFFFF}, {1000, 0xFFFFFFF0}};
  for (const auto& c : bad) {
    EXPECT_EQ(Raised([&] { card_.Read(c.address, c.length); }), Coded(0))
        << c.address << "+" << c.length;
    // A write needs a real buffer of that length, so the huge lengths are tried with Read alone.
    if (c.length <= 2000) {
      const Bytes data(c.length, 0x11);
      EXPECT_EQ(Raised([&] { card_.Write(c.address, data); }), Coded(0))
          << c.address << "+" << c.length;
    }
  }
  EXPECT_EQ(Transmits(), sent);
}

TEST_F(Sle4428CardTest, PresentPinExpectsFiveBytesOnEveryAcsReader) {
  const struct {
    const std::string* reader;
    std::string answer;
    std::string outcome;
  } cases[] = {
      {&kAcr38, "FF 1234 9000", "nothing"}, {&kAcsCcid, "FF 1234 9000", "nothing"},
      {&kAcr38, "07 1234 9000", Coded(11)}, {&kAcr38, "FF 1235 9000", Coded(11)},
      {&kAcr38, "FF 1234 6300", Coded(11)}, {&kAcsCcid, "00 1234 9000", Coded(12)},
      {&kAcsCcid, "9007", Coded(10)},       {&kAcr38, "FF12 9000", Coded(10)},
  };
  // The counter byte decides first: 00 means blocked even with a good echo and status. Otherwise a
  // counter other than FF, a differing echo or a bad status means a wrong PIN. An answer that is
  // not five bytes long, such as 9007, tells nothing about the PIN and gives code 10.
  for (const auto& c : cases) {
    Connected(*c.reader, {S("FF20000002 1234", c.answer)});
    EXPECT_EQ(Raised([&] { card_.PresentPIN(kPin); }), c.outcome) << *c.reader << " " << c.answer;
    EXPECT_EQ(card_.PinPresented(), c.outcome == "nothing");
    // One counter byte, two PIN bytes and two status bytes.
    EXPECT_EQ(fake_.Last(Call::Transmit).room, 5u);
    // Both firmwares echo the PIN: the answer is not kept, its status word is.
    EXPECT_EQ(ResponseHex(), "") << *c.reader << " " << c.answer;
    EXPECT_EQ(card_.StatusWord(), testing::StatusWordOf(c.answer)) << c.answer;
  }
}

TEST_F(Sle4428CardTest, VendorPinCallsAndRefusals) {
  const struct {
    const std::string* reader;
    const char* function;
    std::uint32_t result;
    std::string outcome;
  } cases[] = {
      {&kOmnikey, "3WBPPresentPIN", 0x81100001, Coded(11)},
      {&kOmnikey, "3WBPPresentPIN", 0x81100002, Coded(12)},
      {&kOmnikey, "3WBPPresentPIN", 0x81100000, "Omnikey 81100000"},
      {&kScm, "MCardVerifyPIN", 0xA0100877, Coded(11)},
      {&kScm, "MCardVerifyPIN", 0xA0100878, Coded(12)},
      {&kScm, "MCardVerifyPIN", 0xA0100822, "SCMMCard A0100822"},
  };
  for (const auto& c : cases) {
    Connected(*c.reader);
    // The failure is used up by one call, so each case sets its own.
    vendor_.Fail(c.function, c.result);
    // Just the two results that mean a wrong or a blocked PIN become coded errors; other results
    // keep the library's name and number.
    EXPECT_EQ(Raised([&] { card_.PresentPIN(kPin); }), c.outcome) << c.function;
    EXPECT_FALSE(card_.PinPresented());
  }
  Connected(kOmnikey);
  card_.PresentPIN(kPin);
  Connected(kScm);
  card_.PresentPIN(kPin);
  // The OMNIKEY call is missing here because connecting to the SCM reader emptied the record.
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"MCardVerifyPIN zone 0 1234 2"});
  EXPECT_TRUE(card_.PinPresented());
}

TEST_F(Sle4428CardTest, WritePinOnEachFamily) {
  // Everywhere but SCM the counter is written full together with the PIN.
  Opened(kAcr38, {S("FFD003FD03 FF 5678", "9000")});
  // The address 03FD is 1021, the counter; the three bytes written are FF for the counter and then
  // the new PIN.
  card_.WritePIN(FromHex("5678"));
  EXPECT_TRUE(script_->Finished());
  Opened(kOmnikey);
  card_.WritePIN(FromHex("5678"));
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"3WBPWriteData 3 @1021 0"});
  EXPECT_EQ(ToHex(Bytes(vendor_.memory.begin() + 1021, vendor_.memory.end())), "FF5678");
  // SCM changes the PIN through the library, from the PIN presented.
  Opened(kScm);
  card_.WritePIN(FromHex("5678"));
  // The refused change must not replace the remembered PIN: the third call still gives 5678 as the
  // old one, not 9999.
  vendor_.Fail("MCardChangePIN", 0xA0100877);
  EXPECT_EQ(Raised([&] { card_.WritePIN(FromHex("9999")); }), Coded(11));
  card_.WritePIN(FromHex("0000"));
  EXPECT_EQ(vendor_.calls, (std::vector<std::string>{"MCardChangePIN zone 0 1234 2 5678 2",
                                                     "MCardChangePIN zone 0 5678 2 9999 2",
                                                     "MCardChangePIN zone 0 5678 2 0000 2"}));
  for (const auto* reader : {&kAcr38, &kOmnikey, &kScm}) {
    Connected(*reader);
    EXPECT_EQ(Raised([&] { card_.WritePIN(FromHex("5678")); }), Coded(14)) << *reader;
    // The length is checked before the PIN state: a one-byte PIN gives code 0 here, although no
    // PIN was presented either.
    EXPECT_EQ(Raised([&] { card_.WritePIN(FromHex("56")); }), Coded(0)) << *reader;
    EXPECT_EQ(Raised([&] { card_.PresentPIN(FromHex("123456")); }), Coded(0)) << *reader;
    EXPECT_TRUE(vendor_.calls.empty());
  }
  // Both commands come from the ACR38 part at the top, the PIN and the write; the refusals in the
  // loop sent nothing.
  EXPECT_EQ(Transmits(), 2u);
}

TEST_F(Sle4428CardTest, PinAreaReadsAsProtectedUntilThePinIsPresented) {
  Connected(kAcr38, kAcsPin);
  for (std::uint32_t address : {1021u, 1022u, 1023u}) {
    EXPECT_TRUE(card_.IsByteProtected(address)) << address;
  }
  // The three answers above came without asking the card.
  EXPECT_EQ(Transmits(), 0u);
  EXPECT_EQ(Raised([&] { card_.IsByteProtected(1024); }), Coded(0));
  EXPECT_EQ(Raised([&] { card_.IsByteProtected(0xFFFFFFFF); }), Coded(0));
  card_.PresentPIN(kPin);
  // Now the card is asked; ACR38 tells the protection in the second byte.
  Opened(kAcr38, {S("FFB003FE01", "34 01 9000"), S("FFB003FE01", "34 00 9000"),
                  S("FFB003FE01", "34 9000")});
  // A second byte of 01 means not protected and 00 means protected; the first byte is the value
  // and does not count.
  EXPECT_FALSE(card_.IsByteProtected(1022));
  EXPECT_TRUE(card_.IsByteProtected(1022));
  // An answer without the protection byte tells nothing.
  EXPECT_EQ(Raised([&] { card_.IsByteProtected(1022); }), Coded(10));
  // The value, its protection byte and the status word.
  EXPECT_EQ(fake_.Last(Call::Transmit).room, 4u);
}

TEST_F(Sle4428CardTest, IsByteProtectedOnEachFamily) {
  // CCID: bit 0 of the byte read with B2 is clear for a protected byte.
  Connected(kAcsCcid, {S("FFB2000501", "FE 9000"), S("FFB2000501", "FF 9000"),
                       S("FFB2000501", "FE 6281"), S("FFB2000501", "9000")});
  // The four calls use up the script in order: FE has bit 0 clear, FF has it set, then come a
  // warning status and an answer without data.
  EXPECT_TRUE(card_.IsByteProtected(5));
  EXPECT_FALSE(card_.IsByteProtected(5));
  EXPECT_EQ(Raised([&] { card_.IsByteProtected(5); }), Coded(10));
  EXPECT_EQ(Raised([&] { card_.IsByteProtected(5); }), Coded(10));
  // Both vendor fakes look at this flag, so one setting serves the OMNIKEY and the SCM part.
  vendor_.protectedBytes[5] = true;
  Connected(kOmnikey);
  EXPECT_TRUE(card_.IsByteProtected(5));
  EXPECT_FALSE(card_.IsByteProtected(6));
  EXPECT_EQ(vendor_.calls,
            (std::vector<std::string>{"3WBPVerifyProtectBit @5", "3WBPVerifyProtectBit @6"}));
  Connected(kScm);
  EXPECT_TRUE(card_.IsByteProtected(5));
  EXPECT_FALSE(card_.IsByteProtected(6));
  EXPECT_EQ(vendor_.calls, (std::vector<std::string>{"MCardReadMemoryStatus zone 0 @5 1",
                                                     "MCardReadMemoryStatus zone 0 @6 1"}));
}

TEST_F(Sle4428CardTest, ProtectByteOffersTheByteItsOwnValue) {
  Opened(kAcr38, {S("FFB203FF01", "5A 9000"), S("FFD103FF01 5A", "9000")});
  // Address 1023 is 03FF. The byte is read with the firmware's data read instruction, and the 5A
  // it returns is what D1 offers back.
  card_.ProtectByte(1023);
  EXPECT_TRUE(script_->Finished());
  Opened(kAcsCcid, {S("FFB0000701", "77 9000"), S("FFD1000701 77", "6581")});
  EXPECT_EQ(Raised([&] { card_.ProtectByte(7); }), Coded(10));
  Opened(kOmnikey);
  // Address 300 holds 2C (300 - 256 = 44), so the compare call must carry 2C; the memory keeps
  // that value afterwards.
  card_.ProtectByte(300);
  EXPECT_EQ(vendor_.calls,
            (std::vector<std::string>{"3WBPReadData 1 @300", "3WBPCompareAndProtect 2C @300"}));
  EXPECT_TRUE(vendor_.protectedBytes[300]);
  EXPECT_EQ(vendor_.memory[300], 0x2C);
  Opened(kScm);
  // The SCM call for protection takes no value, yet the byte is still read first.
  card_.ProtectByte(1021);
  EXPECT_EQ(vendor_.calls,
            (std::vector<std::string>{"MCardReadMemory zone 0 @1021 1",
                                      "MCardSetMemoryWriteProtection zone 0 @1021 1"}));
  Connected(kOmnikey);
  // Without the PIN a valid address gives code 14, but an address past the end gives code 0: the
  // range is checked first.
  EXPECT_EQ(Raised([&] { card_.ProtectByte(5); }), Coded(14));
  EXPECT_EQ(Raised([&] { card_.ProtectByte(1024); }), Coded(0));
  EXPECT_TRUE(vendor_.calls.empty());
}

// The byte's value is read and offered back in one transaction, so nobody
// changes it in between; the SCM library's calls run on the handle the
// transaction holds.
TEST_F(Sle4428CardTest, ProtectByteIsOneTransactionOnEveryFamily) {
  // The 0 after End is SCARD_LEAVE_CARD.
  const std::vector<std::string> acs = {"Begin", "Transmit", "Transmit", "End 0"};
  Opened(kAcr38, {S("FFB203FF01", "5A 9000"), S("FFD103FF01 5A", "9000")});
  // Removes the connect and the PIN exchange from the trace.
  fake_.ClearCalls();
  card_.ProtectByte(1023);
  EXPECT_EQ(fake_.TransactionTrace(), acs);
  Opened(kAcsCcid, {S("FFB0000701", "77 9000"), S("FFD1000701 77", "6581")});
  fake_.ClearCalls();
  // A refusal in the second exchange must still end the transaction, or the card would stay locked
  // for other programs.
  EXPECT_EQ(Raised([&] { card_.ProtectByte(7); }), Coded(10));
  EXPECT_EQ(fake_.TransactionTrace(), acs);
  Opened(kScm);
  fake_.ClearCalls();
  card_.ProtectByte(1021);
  // No Transmit shows up, because the library talks to the card itself; the transaction around its
  // calls is still the card object's.
  EXPECT_EQ(fake_.TransactionTrace(), (std::vector<std::string>{"Begin", "End 0"}));
  EXPECT_EQ(fake_.Last(Call::BeginTransaction).card, card_.handle());
  EXPECT_EQ(vendor_.calls.size(), 2u);
}

TEST_F(Sle4428CardTest, WritesNeedThePin) {
  for (const auto* reader : {&kAcr38, &kAcsCcid, &kOmnikey, &kScm}) {
    Connected(*reader);
    EXPECT_EQ(Raised([&] { card_.Write(0, FromHex("01")); }), Coded(14)) << *reader;
    EXPECT_TRUE(vendor_.calls.empty());
  }
  EXPECT_EQ(Transmits(), 0u);
}

TEST_F(Sle4428CardTest, CardPulledBetweenTwoChunksOfALongWrite) {
  // The card is gone after two steps, the PIN and the first chunk, so the second chunk meets an
  // empty reader.
  auto pulled = std::make_shared<testing::PulledCard>(
      fake_, kAcr38,
      Steps{S("FF20000002 1234", "FF 1234 9000"), S("FFD00000FF" + Ramp(0, 255), "9000"),
            S("FFD000FFFF" + Ramp(255, 255), "9000"), S("FFD001FE5A" + Ramp(510, 90), "9000")},
      2);
  fake_.InsertCard(kAcr38, kAtr4428, pulled);
  card_.SetReaderName(U16(kAcr38));
  card_.Connect();
  card_.PresentPIN(kPin);
  // 80100069 is SCARD_W_REMOVED_CARD. The first 255 bytes are on the card by then: a long write is
  // not undone when it fails part-way.
  EXPECT_EQ(Raised([&] { card_.Write(0, FromHex(Ramp(0, 600))); }), "PC/SC 80100069");
  EXPECT_EQ(pulled->script().StepsDone(), 2u);
  EXPECT_TRUE(card_.Response().empty());
  // Back in the reader, a new connect makes the object usable again; the
  // PIN must be presented anew.
  Connected(kAcr38, Then(kAcsPin, {S("FFD000FFFF" + Ramp(255, 255), "9000"),
                                   S("FFD001FE5A" + Ramp(510, 90), "9000")}));
  EXPECT_EQ(Raised([&] { card_.Write(255, FromHex(Ramp(255, 345))); }), Coded(14));
  card_.PresentPIN(kPin);
  // Carries on at address 255 with the remaining 600 - 255 = 345 bytes, in the same chunks as the
  // interrupted write.
  card_.Write(255, FromHex(Ramp(255, 345)));
  EXPECT_TRUE(script_->Finished());
}

TEST_F(Sle4428CardTest, VendorFailuresOfReads) {
  Connected(kOmnikey);
  vendor_.Fail("3WBPReadData", 0x81300001);
  EXPECT_EQ(Raised([&] { card_.Read(0, 16); }), "Omnikey 81300001");
  EXPECT_TRUE(card_.Response().empty());
  // A PC/SC code that comes back through a vendor library is reported as a PC/SC error, not under
  // the library's name.
  vendor_.Fail("3WBPVerifyProtectBit", 0x80100069);
  EXPECT_EQ(Raised([&] { card_.IsByteProtected(0); }), "PC/SC 80100069");
  Connected(kScm);
  vendor_.Fail("MCardReadMemoryStatus", 0xA0100824);
  EXPECT_EQ(Raised([&] { card_.IsByteProtected(0); }), "SCMMCard A0100824");
}

}  // namespace
}  // namespace pcsc1c
