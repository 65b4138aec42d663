/*
 * Runs CPCSCCard_SLE4442 against a fake PC/SC layer and fake vendor libraries and compares what it
 * sends, returns and raises on each reader family. ACS readers follow scripted exchanges, and the
 * ACR38 and CCID firmwares differ in their PIN and protection answers; OMNIKEY and SCM calls are
 * recorded and work on one shared memory. Opened connects and presents the PIN, which writes, PIN
 * changes and protection need, while reads do with a plain connect. A new connect replaces the
 * script, forgets the PIN and empties the call record, but the transmit count and the fake card
 * memory last through the test. The later tests cover failures part-way, transactions and unknown
 * readers.
 */
#include "cards/memory/sle4442_card.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "memory/memory_card_fixture.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FromHex;
using testing::kAcr38;
using testing::kAcsCcid;
using testing::kOmnikey;
using testing::kScm;
using testing::Raised;
using testing::Ramp;
using testing::S;
using testing::ScriptedCard;
using testing::ToHex;
using testing::U16;

using Steps = std::vector<ScriptedCard::Step>;

// Kept as text too, because one test searches an error message for these digits.
constexpr char kPinHex[] = "A1B2C3";
const Bytes kPin = FromHex(kPinHex);
// The ACR38 firmware answers with a counter byte, the echoed PIN and a status word.
const Steps kAcr38Pin = {S("FF20000003 A1B2C3", "07 A1B2C3 9000")};
// The CCID firmware echoes nothing and puts the counter into the second status byte, so success is
// 9007 and not 9000.
const Steps kCcidPin = {S("FF20000003 A1B2C3", "9007")};

// Codes as in the SLE4428 tests, with 7 added for a reader whose family is unknown.
std::string Coded(int code) { return "coded " + std::to_string(code) + " from PCSCCard_SLE4442"; }

// Works on a copy of the first list, so the PIN constants can be used again and again.
Steps Then(Steps first, const Steps& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

class Sle4442CardTest : public testing::MemoryCardOnFake<CPCSCCard_SLE4442> {
 protected:
  Sle4442CardTest() {
    // A byte holds its own address, so a response shows directly where it was read from.
    for (unsigned i = 0; i < 256; ++i) vendor_.memory[i] = static_cast<std::uint8_t>(i);
  }
  // Connected with the PIN presented, each family in its own way.
  CPCSCCard_SLE4442& Opened(const std::string& reader, const Steps& steps = {}) {
    const bool acs = reader == kAcr38 || reader == kAcsCcid;
    // The PIN step has to fit the firmware, as the two answers are not interchangeable; vendor
    // readers get no PIN step at all.
    ConnectTo(reader, acs ? Then(reader == kAcr38 ? kAcr38Pin : kCcidPin, steps) : steps);
    card_.PresentPIN(kPin);
    // Leaves out the PIN call, so the tests list what comes after it.
    vendor_.calls.clear();
    return card_;
  }
};

TEST_F(Sle4442CardTest, WholeCardReadOnEachFamily) {
  // ACS: the upper half first, then the lower one, yet in address order.
  for (const auto* reader : {&kAcr38, &kAcsCcid}) {
    ConnectTo(*reader,
              {S("FFB0008080", Ramp(128, 128) + "9000"), S("FFB0000080", Ramp(0, 128) + "9000")});
    // Here 80 is both the address and the length, 128. The upper half arrives first, so the
    // response must be put together by address and not by order of arrival.
    card_.Read(0, 256);
    EXPECT_EQ(ResponseHex(), Ramp(0, 256)) << *reader;
    EXPECT_TRUE(script_->Finished());
    // The room offered is the same for both halves, although each answer is just 128 + 2 bytes.
    EXPECT_EQ(fake_.Last(Call::Transmit).room, 262u);
  }
  // OMNIKEY: 252 bytes a call at most.
  ConnectTo(kOmnikey);
  // 252 + 4 = 256, so a whole-card read takes two library calls, both on the card's own handle.
  card_.Read(0, 256);
  EXPECT_EQ(vendor_.calls,
            (std::vector<std::string>{"2WBPReadData 252 @0", "2WBPReadData 4 @252"}));
  EXPECT_EQ(ResponseHex(), Ramp(0, 256));
  EXPECT_EQ(vendor_.handles, (std::vector<SCARDHANDLE>{card_.handle(), card_.handle()}));
  vendor_.calls.clear();
  // 200 bytes fit into one call; only the length counts, not where the range starts.
  card_.Read(10, 200);
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"2WBPReadData 200 @10"});
  EXPECT_EQ(ResponseHex(), Ramp(10, 200));
  // SCM: one call for any range.
  ConnectTo(kScm);
  card_.Read(0, 256);
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"MCardReadMemory zone 0 @0 256"});
  EXPECT_EQ(ResponseHex(), Ramp(0, 256));
}

// The readers as pcsc-lite names them take their own firmware's or
// library's path: the ACR38's CCID firmware and the ACR39U select the card
// type at connect and answer in the CCID form, the other ACR38 names keep
// the ACR38 form, the HID/OMNIKEY and Identiv contact readers go through
// the vendor libraries.
TEST_F(Sle4442CardTest, DriverNamesTakeTheirReadersPath) {
  for (const std::string reader :
       {"ACS ACR38U-CCID 00 00", "ACS ACR 38U-CCID 00 01", "ACS ACR39U ICC Reader 00 00"}) {
    SCOPED_TRACE(reader);
    // The fake must know a reader by this name before a card can be connected in it.
    fake_.AddReader(reader);
    card_.SetReaderName(U16(reader));
    card_.AdjustReaderMode();
    ConnectTo(reader, Then({S("FFA4000001 06", "9000")},
                           Then(kCcidPin, {S("FFB2000004", "FEFFFFFF 9000")})));
    card_.PresentPIN(kPin);
    // The four bytes arrive lowest first: FE FF FF FF becomes FFFFFFFE, with bit 0 for byte 0.
    EXPECT_EQ(card_.ReadProtectionMemory(), 0xFFFFFFFEu);
    EXPECT_TRUE(script_->Finished());
  }
  const std::string acr38 = "ACS ACR38U-N1 00 00";
  fake_.AddReader(acr38);
  // No card type is selected here, and the protection is read with B0, not with B2 as on the CCID
  // firmware.
  ConnectTo(acr38, Then(kAcr38Pin, {S("FFB0000000", "F0FFFF7F 9000")}));
  card_.PresentPIN(kPin);
  EXPECT_EQ(card_.ReadProtectionMemory(), 0x7FFFFFF0u);
  EXPECT_TRUE(script_->Finished());

  for (const std::string reader : {"HID Global OMNIKEY 3x21 Smart Card Reader 00 00",
                                   "HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 "
                                   "Smartcard Reader] 00 00"}) {
    fake_.AddReader(reader);
    ConnectTo(reader);
    card_.Read(10, 4);
    EXPECT_EQ(vendor_.calls, std::vector<std::string>{"2WBPReadData 4 @10"}) << reader;
  }
  for (const std::string reader : {"Identiv SCR3500 A Contact Reader 00 00",
                                   "Identiv uTrust 2910 R Smart Card Reader 00 00"}) {
    fake_.AddReader(reader);
    ConnectTo(reader);
    card_.Read(10, 4);
    EXPECT_EQ(vendor_.calls, std::vector<std::string>{"MCardReadMemory zone 0 @10 4"}) << reader;
    // The library is given the full PC/SC name of the reader.
    EXPECT_EQ(vendor_.scmReader, reader);
  }
  // Three CCID readers with three commands each (select, PIN, protection) make 9, and the ACR38
  // adds 2. The count runs on through all the connects, so a command sent on a vendor path would
  // raise it.
  EXPECT_EQ(Transmits(), 11u) << "the vendor paths send nothing themselves";
}

TEST_F(Sle4442CardTest, ShortReadsOnAcsKeepTheStatusWordOfTheExchange) {
  // C8 is 200 and 38 is 56: the range ends exactly at 256, the last one allowed from this address.
  ConnectTo(kAcr38, {S("FFB000C838", Ramp(200, 56) + "9000")});
  card_.Read(200, 56);
  EXPECT_EQ(ResponseHex(), Ramp(200, 56));
  EXPECT_EQ(card_.StatusWord(), 0x9000);
}

TEST_F(Sle4442CardTest, AcsReadAnswersThatFailTheTest) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"status word", Ramp(0, 16) + "6281"},
      {"short", Ramp(0, 15) + "9000"},
      {"status word alone", "9000"},
  };
  for (const auto& c : cases) {
    ConnectTo(kAcsCcid, {S("FFB0000010", c.answer)});
    // A bad status, a missing byte and missing data all give the same code, so a caller cannot
    // tell them apart by it.
    EXPECT_EQ(Raised([&] { card_.Read(0, 16); }), Coded(10)) << c.name;
  }
}

TEST_F(Sle4442CardTest, OutOfRangeReadsAndWritesSendNothing) {
  Opened(kAcr38);
  const std::size_t sent = Transmits();
  // The address is a single byte here, so a range can only fail through its length: 200 + 57 is
  // 257, one too many.
  const struct {
    std::uint8_t address;
    std::uint32_t length;
  } bad[] = {{200, 57}, {0, 0}, {0, 257}, {1, 256}, {255, 2}, {0, 0xFFFFFFFF}};
  for (const auto& c : bad) {
    EXPECT_EQ(Raised([&] { card_.Read(c.address, c.length); }), Coded(0))
        << int{c.address} << "+" << c.length;
    // The huge length is tried with Read alone, since Write would need a buffer of that size.
    if (c.length <= 300) {
      const Bytes data(c.length, 0x11);
      EXPECT_EQ(Raised([&] { card_.Write(c.address, data); }), Coded(0))
          << int{c.address} << "+" << c.length;
    }
  }
  // The count taken after the PIN has not moved: a bad range is refused before any command goes
  // out.
  EXPECT_EQ(Transmits(), sent);
}

TEST_F(Sle4442CardTest, AcsPresentPinAnswers) {
  const struct {
    const std::string* reader;
    std::string answer;
    std::string outcome;
  } cases[] = {
      {&kAcr38, "07 A1B2C3 9000", "nothing"},   {&kAcr38, "03 A1B2C3 9000", Coded(11)},
      {&kAcr38, "07 A1B2C4 9000", Coded(11)},   {&kAcr38, "07 A1B2C3 6300", Coded(11)},
      {&kAcr38, "00 A1B2C3 9000", Coded(12)},   {&kAcr38, "9000", Coded(10)},
      {&kAcsCcid, "9007", "nothing"},           {&kAcsCcid, "6303", Coded(11)},
      {&kAcsCcid, "6300", Coded(12)},           {&kAcsCcid, "9000", Coded(12)},
      {&kAcsCcid, "07 A1B2C3 9000", Coded(10)},
  };
  // On ACR38, 07 with a true echo and 9000 is success, 03 a wrong PIN and 00 a blocked one. On
  // CCID the second status byte is the counter, so 9000 means zero tries left and counts as
  // blocked. Each firmware refuses the other's form of answer with code 10.
  for (const auto& c : cases) {
    ConnectTo(*c.reader, {S("FF20000003 A1B2C3", c.answer)});
    EXPECT_EQ(Raised([&] { card_.PresentPIN(kPin); }), c.outcome) << *c.reader << " " << c.answer;
    EXPECT_EQ(card_.PinPresented(), c.outcome == "nothing") << *c.reader << " " << c.answer;
    // One counter byte, three PIN bytes and two status bytes; the same room is offered to the CCID
    // firmware, which answers with two bytes.
    EXPECT_EQ(fake_.Last(Call::Transmit).room, 6u);
    // The answer echoes the PIN on the ACR38 firmware: it is not kept, though
    // its status word is.
    EXPECT_EQ(ResponseHex(), "") << *c.reader << " " << c.answer;
    EXPECT_EQ(card_.StatusWord(), testing::StatusWordOf(c.answer)) << c.answer;
  }
}

TEST_F(Sle4442CardTest, VendorPinRefusalsBecomeCodedErrors) {
  const struct {
    const std::string* reader;
    const char* function;
    std::uint32_t result;
    std::string outcome;
  } cases[] = {
      {&kOmnikey, "2WBPPresentPIN", 0x81100001, Coded(11)},
      {&kOmnikey, "2WBPPresentPIN", 0x81100002, Coded(12)},
      {&kOmnikey, "2WBPPresentPIN", 0x81300001, "Omnikey 81300001"},
      {&kOmnikey, "2WBPPresentPIN", 0x80100069, "PC/SC 80100069"},
      {&kScm, "MCardVerifyPIN", 0xA0100877, Coded(11)},
      {&kScm, "MCardVerifyPIN", 0xA0100878, Coded(12)},
      {&kScm, "MCardVerifyPIN", 0xA0100886, "SCMMCard A0100886"},
      {&kScm, "MCardVerifyPIN", 0x80100069, "PC/SC 80100069"},
  };
  for (const auto& c : cases) {
    ConnectTo(*c.reader);
    // Set after connecting and used up by the one call that follows.
    vendor_.Fail(c.function, c.result);
    // The same PC/SC code gives the same text through either library, while other library codes
    // keep the library's name.
    EXPECT_EQ(Raised([&] { card_.PresentPIN(kPin); }), c.outcome) << c.function << " " << c.result;
    EXPECT_FALSE(card_.PinPresented());
  }
  ConnectTo(kOmnikey);
  card_.PresentPIN(kPin);
  ConnectTo(kScm);
  card_.PresentPIN(kPin);
  // The record holds the SCM call alone; the connect before it removed the OMNIKEY one. The
  // trailing 3 is the length of the PIN.
  EXPECT_EQ(vendor_.calls, (std::vector<std::string>{"MCardVerifyPIN zone 0 A1B2C3 3"}));
  EXPECT_TRUE(card_.PinPresented());
}

TEST_F(Sle4442CardTest, RefusedPinsAreNotNamedInTheErrorText) {
  // The counter byte 02 makes this a wrong PIN although the echo is right, so the PIN is at hand
  // when the error text is made.
  ConnectTo(kAcr38, {S("FF20000003 A1B2C3", "02 A1B2C3 9000")});
  try {
    card_.PresentPIN(kPin);
    // Without this line the test would pass unnoticed if no error were raised.
    FAIL() << "a wrong PIN was accepted";
  } catch (const CSrvExceptionBase& e) {
    // Both ways of writing the PIN are searched for, digits run together and bytes set apart by
    // spaces. Error texts tend to end up in logs, so a PIN must not appear in them.
    const std::string text = Utf16ToUtf8(e.GetDescription());
    EXPECT_EQ(text.find(kPinHex), std::string::npos) << text;
    EXPECT_EQ(text.find("A1 B2 C3"), std::string::npos) << text;
  }
}

TEST_F(Sle4442CardTest, PinLengthIsCheckedBeforeAnythingIsSent) {
  for (const auto* reader : {&kAcr38, &kOmnikey, &kScm}) {
    // Just the ACR38 needs a script here, for the one valid PIN presented below.
    ConnectTo(*reader, *reader == kAcr38 ? kAcr38Pin : Steps{});
    const std::size_t sent = Transmits();
    // An empty PIN, one byte too few and one too many; PresentPIN must refuse all three alike.
    for (const Bytes& pin : {Bytes{}, FromHex("A1B2"), FromHex("A1B2C3D4")}) {
      EXPECT_EQ(Raised([&] { card_.PresentPIN(pin); }), Coded(0)) << *reader;
    }
    // The PIN is presented properly, so WritePIN below can fail only on the length.
    card_.PresentPIN(kPin);
    vendor_.calls.clear();
    EXPECT_EQ(Raised([&] { card_.WritePIN(FromHex("0102")); }), Coded(0)) << *reader;
    EXPECT_TRUE(vendor_.calls.empty()) << *reader;
    // The valid PIN is the single command sent, and just on the ACR38; the refused ones leave no
    // trace.
    EXPECT_EQ(Transmits(), sent + (*reader == kAcr38 ? 1 : 0)) << *reader;
  }
}

TEST_F(Sle4442CardTest, OperationsThatChangeTheCardNeedThePin) {
  for (const auto* reader : {&kAcr38, &kAcsCcid, &kOmnikey, &kScm}) {
    ConnectTo(*reader);
    EXPECT_EQ(Raised([&] { card_.Write(0, FromHex("01")); }), Coded(14)) << *reader;
    EXPECT_EQ(Raised([&] { card_.WritePIN(kPin); }), Coded(14)) << *reader;
    EXPECT_EQ(Raised([&] { card_.WriteProtectionMemory(0); }), Coded(14)) << *reader;
    // The count covers the readers tried so far, so it has to stay zero through the whole loop.
    EXPECT_EQ(Transmits(), 0u) << *reader;
    EXPECT_TRUE(vendor_.calls.empty()) << *reader;
  }
}

TEST_F(Sle4442CardTest, WholeCardWriteOnEachFamily) {
  // The values start at 40, so the upper half begins with 40 + 80 = C0, and no byte has the value
  // it had before.
  const Bytes data = FromHex(Ramp(0x40, 256));
  for (const auto* reader : {&kAcr38, &kAcsCcid}) {
    // The lower half first.
    Opened(*reader,
           {S("FFD0000080" + Ramp(0x40, 128), "9000"), S("FFD0008080" + Ramp(0xC0, 128), "9000")});
    // The opposite order to a read: here address 0 goes out before address 128.
    card_.Write(0, data);
    EXPECT_TRUE(script_->Finished()) << *reader;
    EXPECT_EQ(fake_.Last(Call::Transmit).room, 2u);
  }
  Opened(kOmnikey);
  card_.Write(0, data);
  // The limit of 252 bytes a call holds for OMNIKEY reads; a write of 256 goes out in one call.
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"2WBPWriteData 256 @0"});
  EXPECT_EQ(ToHex(Bytes(vendor_.memory.begin(), vendor_.memory.begin() + 256)), Ramp(0x40, 256));
  Opened(kScm);
  card_.Write(16, FromHex("DEAD"));
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"MCardWriteMemory zone 0 @16 2"});
}

TEST_F(Sle4442CardTest, AcsWriteRefusedByTheCard) {
  Opened(kAcr38, {S("FFD0000402 DEAD", "6581")});
  // A status other than 9000 for a write is an error, unlike for WritePIN on the same readers.
  EXPECT_EQ(Raised([&] { card_.Write(4, FromHex("DEAD")); }), Coded(10));
}

TEST_F(Sle4442CardTest, WritePinOnEachFamily) {
  // ACS: the card's answer is not examined.
  Opened(kAcr38, {S("FFD2000103 D4E5F6", "6300")});
  // The card answers 6300 and still nothing is raised: on ACS a caller cannot learn from WritePIN
  // whether the change took effect.
  EXPECT_EQ(Raised([&] { card_.WritePIN(FromHex("D4E5F6")); }), "nothing");
  EXPECT_EQ(fake_.Last(Call::Transmit).room, 2u);
  // The vendor libraries are given the old PIN, which then follows the change.
  Opened(kOmnikey);
  card_.WritePIN(FromHex("D4E5F6"));
  // The old PIN in this second call must be D4E5F6, the one just set, and not the one presented at
  // the start.
  card_.WritePIN(FromHex("000000"));
  EXPECT_EQ(vendor_.calls, (std::vector<std::string>{"2WBPChangePIN 3 A1B2C3 3 D4E5F6",
                                                     "2WBPChangePIN 3 D4E5F6 3 000000"}));
  vendor_.Fail("2WBPChangePIN", 0x81100001);
  // Results of a change are translated like those of presenting the PIN: 81100001 is a wrong PIN
  // here too.
  EXPECT_EQ(Raised([&] { card_.WritePIN(FromHex("111111")); }), Coded(11));
  Opened(kScm);
  card_.WritePIN(FromHex("D4E5F6"));
  vendor_.Fail("MCardChangePIN", 0xA0100878);
  EXPECT_EQ(Raised([&] { card_.WritePIN(FromHex("111111")); }), Coded(12));
  // The change to 111111 was refused, so the old PIN given here is still D4E5F6. Remembering the
  // refused one would make later changes fail.
  card_.WritePIN(FromHex("222222"));
  EXPECT_EQ(vendor_.calls, (std::vector<std::string>{"MCardChangePIN zone 0 A1B2C3 3 D4E5F6 3",
                                                     "MCardChangePIN zone 0 D4E5F6 3 111111 3",
                                                     "MCardChangePIN zone 0 D4E5F6 3 222222 3"}));
}

TEST_F(Sle4442CardTest, ReadProtectionMemoryOnEachFamily) {
  ConnectTo(kAcr38, {S("FFB0000000", "F0FFFF7F 9000")});
  // F0 arrives first and fills the lowest bits. A clear bit means protected: 7FFFFFF0 stands for
  // bytes 0 to 3 and 31.
  EXPECT_EQ(card_.ReadProtectionMemory(), 0x7FFFFFF0u);
  ConnectTo(kAcsCcid, {S("FFB2000004", "FEFFFFFF 9000")});
  EXPECT_EQ(card_.ReadProtectionMemory(), 0xFFFFFFFEu);
  // Four protection bytes and the status word.
  EXPECT_EQ(fake_.Last(Call::Transmit).room, 6u);
  for (const char* bad : {"FEFFFFFF 6281", "FEFFFF 9000", "9000"}) {
    ConnectTo(kAcsCcid, {S("FFB2000004", bad)});
    // All four bytes must be there: a mask made from three would report protection for bytes that
    // were never read.
    EXPECT_EQ(Raised([&] { card_.ReadProtectionMemory(); }), Coded(10)) << bad;
  }
  // The flags are true for protected bytes, but the mask has clear bits for them, so bytes 0 and
  // 31 give 7FFFFFFE.
  vendor_.protectedBytes[0] = vendor_.protectedBytes[31] = true;
  ConnectTo(kOmnikey);
  EXPECT_EQ(card_.ReadProtectionMemory(), 0x7FFFFFFEu);
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"2WBPReadProtectionMemory 4"});
  ConnectTo(kScm);
  // The library reports a status for each of the 32 bytes, which has to be packed into the same
  // mask the other readers return.
  EXPECT_EQ(card_.ReadProtectionMemory(), 0x7FFFFFFEu);
  EXPECT_EQ(vendor_.calls, std::vector<std::string>{"MCardReadMemoryStatus zone 0 @0 32"});
  // With all 32 bytes protected no bit is left set, so the result is 0; the value is no sign of
  // failure.
  std::fill(vendor_.protectedBytes.begin(), vendor_.protectedBytes.begin() + 32, true);
  EXPECT_EQ(card_.ReadProtectionMemory(), 0u);
}

TEST_F(Sle4442CardTest, AcsProtectionOffersTheBytesToProtectAndComplementsTheRest) {
  // Bytes 0-31 are 00..1F; the mask protects bytes 0, 1 and 31.
  std::string offer;
  for (unsigned i = 0; i < 32; ++i) {
    const bool protect = i == 0 || i == 1 || i == 31;
    // A byte to protect is offered its own value and the others their complement, so they cannot
    // match: byte 1 goes out as 01, byte 2 as FD.
    offer += ToHex(Bytes{static_cast<std::uint8_t>(protect ? i : ~i)});
  }
  Opened(kAcr38, {S("FFB0000020", Ramp(0, 32) + "9000"), S("FFD1000020" + offer, "9000")});
  // 7FFFFFFC has bits 0, 1 and 31 clear, and a clear bit asks for protection.
  card_.WriteProtectionMemory(0x7FFFFFFC);
  EXPECT_TRUE(script_->Finished());
  // Five header bytes and the 32 bytes offered.
  EXPECT_EQ(fake_.Last(Call::Transmit).bytes.size(), 37u);
  // A mask that protects nothing still sends every byte, complemented.
  std::string none;
  for (unsigned i = 0; i < 32; ++i) none += ToHex(Bytes{static_cast<std::uint8_t>(~i)});
  Opened(kAcsCcid, {S("FFB0000020", Ramp(0, 32) + "9000"), S("FFD1000020" + none, "6A80")});
  // The refusal comes with the second command, so both steps of the script are used up.
  EXPECT_EQ(Raised([&] { card_.WriteProtectionMemory(0xFFFFFFFF); }), Coded(10));
  EXPECT_TRUE(script_->Finished());
}

TEST_F(Sle4442CardTest, VendorProtectionAsksOnlyForBytesNotYetProtected) {
  // Byte 1 is protected beforehand to show that it is not asked for again.
  vendor_.protectedBytes[1] = true;
  Opened(kOmnikey);
  // The mask names bytes 0, 1 and 31; with byte 1 left out, two calls remain, offering 00 and 1F,
  // the values stored there.
  card_.WriteProtectionMemory(0x7FFFFFFC);
  EXPECT_EQ(vendor_.calls, (std::vector<std::string>{
                               "2WBPReadData 32 @0", "2WBPReadProtectionMemory 4",
                               "2WBPCompareAndProtect 00 @0", "2WBPCompareAndProtect 1F @31"}));
  EXPECT_EQ(card_.ReadProtectionMemory(), 0x7FFFFFFCu);
  vendor_.calls.clear();
  // Nothing is to be protected, yet the bytes and the present protection are still read; just the
  // compare calls are missing.
  card_.WriteProtectionMemory(0xFFFFFFFF);
  EXPECT_EQ(vendor_.calls,
            (std::vector<std::string>{"2WBPReadData 32 @0", "2WBPReadProtectionMemory 4"}));

  Opened(kScm);
  vendor_.Fail("MCardSetMemoryWriteProtection", 0xA0100898);
  // FFFFFFF0 asks for bytes 0 to 3. Bytes 0 and 1 are protected already, so the failure hits byte
  // 2 and byte 3 is not tried.
  EXPECT_EQ(Raised([&] { card_.WriteProtectionMemory(0xFFFFFFF0); }), "SCMMCard A0100898");
  // The first failure ends the loop.
  EXPECT_EQ(vendor_.calls, (std::vector<std::string>{"MCardReadMemory zone 0 @0 32",
                                                     "MCardReadMemoryStatus zone 0 @0 32",
                                                     "MCardSetMemoryWriteProtection zone 0 @2 1"}));
  vendor_.calls.clear();
  // The same mask can simply be given again after a failure: what is done is skipped, and the loop
  // goes on with bytes 2 and 3.
  card_.WriteProtectionMemory(0xFFFFFFF0);
  EXPECT_EQ(vendor_.calls.back(), "MCardSetMemoryWriteProtection zone 0 @3 1");
  // Byte 31 stays protected although its bit was set in the mask: a set bit leaves a byte as it is
  // and does not lift its protection.
  EXPECT_EQ(card_.ReadProtectionMemory(), 0x7FFFFFF0u);
}

TEST_F(Sle4442CardTest, VendorFailuresOfReadsAndWrites) {
  ConnectTo(kOmnikey);
  vendor_.Fail("2WBPReadData", 0x81300001);
  EXPECT_EQ(Raised([&] { card_.Read(0, 16); }), "Omnikey 81300001");
  EXPECT_TRUE(card_.Response().empty());
  // The second of two calls fails: nothing of the first is left either.
  card_.Read(0, 4);
  vendor_.calls.clear();
  // The results are used up in order: 0 lets the first call of 252 bytes succeed, and the next one
  // makes the call for the last 4 bytes fail.
  vendor_.Fail("2WBPReadData", 0);
  vendor_.Fail("2WBPReadData", 0x81F00000);
  EXPECT_EQ(Raised([&] { card_.Read(0, 256); }), "Omnikey 81F00000");
  EXPECT_EQ(vendor_.calls.size(), 2u);
  // Neither the 252 bytes just read nor the four bytes of the earlier read may remain, or a caller
  // could take them for the result.
  EXPECT_TRUE(card_.Response().empty());
  card_.PresentPIN(kPin);
  vendor_.Fail("2WBPWriteData", 0x80100069);
  EXPECT_EQ(Raised([&] { card_.Write(0, FromHex("01")); }), "PC/SC 80100069");
  ConnectTo(kScm);
  vendor_.Fail("MCardReadMemory", 0xA0100866);
  EXPECT_EQ(Raised([&] { card_.Read(0, 16); }), "SCMMCard A0100866");
}

TEST_F(Sle4442CardTest, ConnectForgetsThePinAndDisconnectStopsEverything) {
  Opened(kOmnikey);
  EXPECT_TRUE(card_.PinPresented());
  card_.Disconnect();
  // Disconnecting does not clear the flag, so it tells nothing about whether the card can be used;
  // the next connect clears it.
  EXPECT_TRUE(card_.PinPresented());
  // The source is PCSCCard, not PCSCCard_SLE4442. The connection is checked before the PIN state,
  // or the remembered PIN would let the write go further.
  const std::string notConnected = "coded 4 from PCSCCard";
  EXPECT_EQ(Raised([&] { card_.Read(0, 1); }), notConnected);
  EXPECT_EQ(Raised([&] { card_.Write(0, FromHex("01")); }), notConnected);
  EXPECT_EQ(Raised([&] { card_.PresentPIN(kPin); }), notConnected);
  EXPECT_EQ(Raised([&] { card_.WritePIN(kPin); }), notConnected);
  EXPECT_EQ(Raised([&] { card_.ReadProtectionMemory(); }), notConnected);
  EXPECT_EQ(Raised([&] { card_.WriteProtectionMemory(0); }), notConnected);
  EXPECT_TRUE(vendor_.calls.empty());
  ConnectTo(kOmnikey);
  EXPECT_FALSE(card_.PinPresented());
  EXPECT_EQ(Raised([&] { card_.Write(0, FromHex("01")); }), Coded(14));
  // A connect that fails forgets the PIN too.
  Opened(kOmnikey);
  fake_.RemoveCard(kOmnikey);
  // Any error will do here; what matters is that the flag is cleared although the connect did not
  // succeed.
  EXPECT_NE(Raised([&] { card_.Connect(); }), "nothing");
  EXPECT_FALSE(card_.PinPresented());
}

TEST_F(Sle4442CardTest, CardPulledBetweenTheHalvesOfAWholeCardWrite) {
  // The card is gone after two steps, the PIN and the lower half, so the upper half cannot be
  // sent.
  auto pulled = std::make_shared<testing::PulledCard>(
      fake_, kAcr38,
      Steps{S("FF20000003 A1B2C3", "07 A1B2C3 9000"), S("FFD0000080" + Ramp(0, 128), "9000"),
            S("FFD0008080" + Ramp(128, 128), "9000")},
      2);
  fake_.InsertCard(kAcr38, testing::kAtr4442, pulled);
  card_.SetReaderName(U16(kAcr38));
  card_.Connect();
  card_.PresentPIN(kPin);
  EXPECT_EQ(Raised([&] { card_.Write(0, FromHex(Ramp(0, 256))); }), "PC/SC 80100069");
  // The lower half stays written. A caller who wants the whole image on the card has to carry on
  // or start over.
  EXPECT_EQ(pulled->script().StepsDone(), 2u);
  // Back in the reader, a new connect makes the object usable again.
  Opened(kAcr38, {S("FFD0008080" + Ramp(128, 128), "9000")});
  // Writes just the missing upper half, after a new connect and with the PIN presented again.
  card_.Write(128, FromHex(Ramp(128, 128)));
  EXPECT_TRUE(script_->Finished());
}

// No other process's command may land between the exchanges of one long
// operation: each is one transaction, ended leaving the card whatever the
// disconnect disposition, also when the card refuses part-way, and none of
// its own inside the script's.
TEST_F(Sle4442CardTest, EachLongOperationIsOneTransaction) {
  using Trace = std::vector<std::string>;
  // The complements of bytes 0 to 31, which is what a mask that protects nothing sends.
  std::string none;
  for (unsigned i = 0; i < 32; ++i) none += ToHex(Bytes{static_cast<std::uint8_t>(~i)});
  const Steps wholeWrite = {S("FFD0000080" + Ramp(0, 128), "9000"),
                            S("FFD0008080" + Ramp(128, 128), "9000")};
  // One operation with the steps it uses up, the transaction trace it must leave and the error it
  // must raise.
  struct Case {
    const char* name;
    const std::string* reader;
    Steps steps;
    std::function<void(CPCSCCard_SLE4442&)> run;
    Trace trace;
    std::string raised;
  } cases[] = {
      {"whole-card write",
       &kAcr38,
       wholeWrite,
       [](CPCSCCard_SLE4442& c) { c.Write(0, FromHex(Ramp(0, 256))); },
       {"Begin", "Transmit", "Transmit", "End 0"},
       "nothing"},
      {"whole-card write refused in its second half",
       &kAcsCcid,
       {S("FFD0000080" + Ramp(0, 128), "9000"), S("FFD0008080" + Ramp(128, 128), "6581")},
       [](CPCSCCard_SLE4442& c) { c.Write(0, FromHex(Ramp(0, 256))); },
       {"Begin", "Transmit", "Transmit", "End 0"},
       Coded(10)},
      {"whole-card read",
       &kAcr38,
       {S("FFB0008080", Ramp(128, 128) + "9000"), S("FFB0000080", Ramp(0, 128) + "9000")},
       [](CPCSCCard_SLE4442& c) { c.Read(0, 256); },
       {"Begin", "Transmit", "Transmit", "End 0"},
       "nothing"},
      {"protection, read and then written",
       &kAcsCcid,
       {S("FFB0000020", Ramp(0, 32) + "9000"), S("FFD1000020" + none, "9000")},
       [](CPCSCCard_SLE4442& c) { c.WriteProtectionMemory(0xFFFFFFFF); },
       {"Begin", "Transmit", "Transmit", "End 0"},
       "nothing"},
      {"whole-card write inside the script's transaction",
       &kAcr38,
       wholeWrite,
       [](CPCSCCard_SLE4442& c) {
         // The transaction is already open, so Write must neither begin nor end one itself. The
         // trace has a single Begin, and its End 1 comes from EndTransaction, which uses the
         // disposition set by the script.
         c.BeginTransaction();
         c.Write(0, FromHex(Ramp(0, 256)));
         c.EndTransaction();
       },
       {"Begin", "Transmit", "Transmit", "End 1"},
       "nothing"},
      {"OMNIKEY whole-card read through the library",
       &kOmnikey,
       {},
       [](CPCSCCard_SLE4442& c) { c.Read(0, 256); },
       {"Begin", "End 0"},
       "nothing"},
  };
  for (Case& c : cases) {
    Opened(*c.reader, c.steps);
    // Set to reset (1) on purpose: an End 0 then shows that the operation chose to leave the card
    // by itself and did not take over the setting. A reset between operations would cost the
    // script its presented PIN.
    card_.SetDisconnectDisposition(SCARD_RESET_CARD);
    // Leaves the connect and the PIN exchange out of the trace.
    fake_.ClearCalls();
    EXPECT_EQ(Raised([&] { c.run(card_); }), c.raised) << c.name;
    EXPECT_EQ(fake_.TransactionTrace(), c.trace) << c.name;
    EXPECT_TRUE(script_->Finished()) << c.name;
    // The cases share one card object, so the setting is put back before the next case connects
    // again.
    card_.SetDisconnectDisposition(SCARD_LEAVE_CARD);
  }
  // The library's calls ran on the handle the transaction held.
  EXPECT_EQ(vendor_.calls,
            (std::vector<std::string>{"2WBPReadData 252 @0", "2WBPReadData 4 @252"}));
  // Checks the last case of the loop. A library call on another handle would be shut out by the
  // transaction held on this one.
  EXPECT_EQ(vendor_.handles.back(), card_.handle());
  EXPECT_EQ(fake_.Last(Call::BeginTransaction).card, card_.handle());
}

TEST_F(Sle4442CardTest, ReadersOfNoFamilyAreRefusedAfterTheArgumentsAreChecked) {
  // The reader is renamed after the connect: the card is still there, but
  // its commands are unknown for the new name.
  ConnectTo(kAcr38);
  card_.SetReaderName(u"Generic Reader");
  // A length of 300 gives code 0 although the reader is unknown as well; with a valid length the
  // same call gives code 7.
  EXPECT_EQ(Raised([&] { card_.Read(0, 300); }), Coded(0));
  EXPECT_EQ(Raised([&] { card_.Read(0, 1); }), Coded(7));
  EXPECT_EQ(Raised([&] { card_.PresentPIN(kPin); }), Coded(7));
  EXPECT_EQ(Raised([&] { card_.ReadProtectionMemory(); }), Coded(7));
  // An unknown family must not fall back to the commands of some other reader, so nothing may
  // reach the card.
  EXPECT_EQ(Transmits(), 0u);
}

}  // namespace
}  // namespace pcsc1c
