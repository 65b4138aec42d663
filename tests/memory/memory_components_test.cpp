#include <gtest/gtest.h>

#include "components/pcsc_card_memory_1c.h"
#include "components/pcsc_card_sle4428_1c.h"
#include "components/pcsc_card_sle4442_1c.h"
#include "memory/memory_card_fixture.h"
#include "method_tables_test.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FakePcsc;
using testing::FakeVendor;
using testing::kAcr38;
using testing::kAcsCcid;
using testing::kAtr4428;
using testing::kAtr4442;
using testing::kOmnikey;
using testing::kScm;
using testing::Ramp;
using testing::S;
using testing::ScriptedCard;
using testing::ToHex;
using testing::U16;

// The host first looks up a number by name and then calls by that number, so rows out of step with
// the names would run a different method from the one asked for.
TEST(MemoryComponents, RowsMatchTheNameTables) {
  testing::ExpectRowsMatchNames<CPCSCCard_Memory1C>();
  testing::ExpectRowsMatchNames<CPCSCCard_SLE4442_1C>();
  testing::ExpectRowsMatchNames<CPCSCCard_SLE4428_1C>();
}

// A component over the stand-in vendor libraries, called as the host calls it.
template <class Component>
class ComponentOnFake : public ::testing::Test {
 protected:
  ComponentOnFake() {
    for (const auto* name : {&kAcr38, &kAcsCcid, &kOmnikey, &kScm}) fake_.AddReader(*name);
    // Each cell holds the low byte of its address, so reading n bytes from address 0 must give
    // Ramp(0, n).
    for (unsigned i = 0; i < 1024; ++i) vendor_.memory[i] = static_cast<std::uint8_t>(i);
    component_ = new Component(fake_.env(), vendor_.Libraries());
    // The host's error record is not tied to one component. Taking it here keeps a record left by
    // an earlier test from being read as one of this test's.
    TakeHostErrorInfo();
  }
  ~ComponentOnFake() override { component_->Release(); }

  // Runs the method; `ok` says whether it is to complete. Returns the
  // arguments as the method left them.
  std::vector<HostValue> Run(const std::u16string& name, std::vector<HostValue> args,
                             bool ok = true) {
    // Starts at -1 so that a name that is not found fails the check below instead of calling
    // method 0.
    std::int32_t number = -1;
    component_->FindMethod(name, &number);
    EXPECT_GE(number, 0) << Utf16ToUtf8(name);
    HostValue result;
    // The method may write into its arguments. Run holds them by value, so the changed copy has to
    // be returned to the caller.
    const HRESULT hr = component_->CallAsFunc(number, &result, args);
    EXPECT_EQ(hr, ok ? kOk : kFalse) << Utf16ToUtf8(name);
    if (ok) {
      // A completed method returns the number 1 as its result; a refused one is told by kFalse,
      // with the reason in the error record.
      EXPECT_EQ(result, HostValue(std::int32_t{1})) << Utf16ToUtf8(name);
    } else {
      // Taken on failure only, so a later successful Run leaves the last error readable.
      error_ = TakeHostErrorInfo();
    }
    return args;
  }
  void Connect(const std::string& reader, std::vector<ScriptedCard::Step> steps = {},
               const Bytes& atr = kAtr4442) {
    script_ = std::make_shared<ScriptedCard>(std::move(steps));
    fake_.InsertCard(reader, atr, script_);
    // Property 0 takes the reader name. A failed ASSERT leaves this helper only, not the test that
    // called it.
    ASSERT_EQ(component_->SetPropVal(0, HostValue(U16(reader))), kOk);
    Run(u"Подключиться", {});
    // Drops the library calls made by connecting, so that tests see those of their own methods.
    vendor_.calls.clear();
  }
  HostValue Prop(const std::u16string& name) {
    std::int32_t number = -1;
    component_->FindProp(name, &number);
    HostValue v;
    EXPECT_EQ(component_->GetPropVal(number, &v), kOk);
    return v;
  }
  // "description / source" of the last failed call.
  std::string Error() const {
    if (!error_) return "none";
    return Utf16ToUtf8(error_->description) + " / " + Utf16ToUtf8(error_->source);
  }

  FakePcsc fake_;
  FakeVendor vendor_{fake_};
  Component* component_;
  std::shared_ptr<ScriptedCard> script_;
  std::optional<HostErrorRecord> error_;
};

using MemoryComponent = ComponentOnFake<CPCSCCard_Memory1C>;
using Sle4442Component = ComponentOnFake<CPCSCCard_SLE4442_1C>;
using Sle4428Component = ComponentOnFake<CPCSCCard_SLE4428_1C>;

TEST_F(MemoryComponent, MemoryCardTypeComesBackThroughTheParameter) {
  // The 9 passed in is replaced by 0, the answer before any connection: the parameter is an output
  // and its old value does not matter.
  EXPECT_EQ(Run(u"ПолучитьТипКартыПамяти", {HostValue(std::int32_t{9})})[0],
            HostValue(std::int32_t{0}));
  Connect(kOmnikey, {}, kAtr4428);
  // An empty value serves as well as a number for the output. 1 is the SLE4428 type, found here
  // from the ATR on an OMNIKEY reader.
  EXPECT_EQ(Run(u"GetMemoryCardType", {HostValue()})[0], HostValue(std::int32_t{1}));
  EXPECT_EQ(Prop(u"ATRПодключеннойКарты"), HostValue(u"3B0492231091"));
}

TEST_F(MemoryComponent, UnsupportedReaderAndMissingLibraryReachTheHost) {
  fake_.AddReader("ACS ACR122U PICC Interface 0");
  fake_.InsertCard("ACS ACR122U PICC Interface 0", kAtr4442);
  component_->SetPropVal(0, HostValue(u"ACS ACR122U PICC Interface 0"));
  Run(u"Connect", {}, false);
  EXPECT_EQ(Error(), "Reader type is not supported / PCSCCard_Memory");
  // A second component with no vendor libraries at all. Run works on component_ only, so this one
  // is called by number, its error record is taken by hand, and it is released at the end.
  auto* bare = new CPCSCCard_Memory1C(fake_.env(), MemoryCardLibraries{});
  fake_.InsertCard(kScm, kAtr4442);
  bare->SetPropVal(0, HostValue(U16(kScm)));
  std::vector<HostValue> none;
  HostValue result;
  EXPECT_EQ(bare->CallAsFunc(3, &result, none), kFalse);
  EXPECT_EQ(TakeHostErrorInfo()->description,
            u"Requested operation requires additional DLL that is missing");
  bare->Release();
}

TEST_F(Sle4442Component, ReadWriteAndMaskThroughTheHost) {
  // The steps are expected in this order, and Finished at the end requires them all. Address 16
  // and length 2 appear as 10 and 02 in FFB0001002. The mask answer FFFFFF80 is taken lowest byte
  // first, so its last byte becomes the top one and the number is 0x80FFFFFF.
  Connect(kAcr38, {S("FF20000003 A1B2C3", "07 A1B2C3 9000"), S("FFB0001002", "AABB 9000"),
                   S("FFD0001002 CCDD", "9000"), S("FFB0000000", "FFFFFF80 9000")});
  // Lower-case hex is accepted too: the command in the script carries the same bytes, A1B2C3.
  Run(u"ПредъявитьPIN", {HostValue(u"a1b2c3")});
  Run(u"ЧтениеДанных", {HostValue(std::int32_t{16}), HostValue(std::int32_t{2})});
  EXPECT_EQ(Prop(u"Response"), HostValue(u"AABB"));
  EXPECT_EQ(Prop(u"StatusWord"), HostValue(std::int32_t{0x9000}));
  Run(u"ЗаписьДанных", {HostValue(std::int32_t{16}), HostValue(u"CCDD")});
  // Bit 31 set: a negative number at the host.
  EXPECT_EQ(Run(u"ПрочитатьМаскуЗащиты", {HostValue()})[0],
            HostValue(static_cast<std::int32_t>(0x80FFFFFFu)));
  EXPECT_TRUE(script_->Finished());
}

TEST_F(Sle4442Component, AnAddressIsAByteNeverCutToOne) {
  // The highest address, 255, is the FF just before the length byte 01.
  Connect(kAcr38, {S("FFB000FF01", "42 9000")});
  Run(u"Read", {HostValue(std::int32_t{255}), HostValue(std::int32_t{1})});
  EXPECT_EQ(Prop(u"Response"), HostValue(u"42"));
  // 256 and -1 are not bytes 0 and 255.
  for (const std::int32_t address : {256, -1}) {
    Run(u"Read", {HostValue(address), HostValue(std::int32_t{1})}, false);
    EXPECT_EQ(Error(), "Invalid parameter / PCSCCard_SLE4442") << address;
  }
  // The one command is the read at 255; the two refused addresses never reached the card.
  EXPECT_EQ(fake_.Count(Call::Transmit), 1u);
}

TEST_F(Sle4442Component, MaskIsTakenAsThe32BitsOfTheNumber) {
  Connect(kOmnikey);
  Run(u"PresentPIN", {HostValue(u"A1B2C3")});
  vendor_.calls.clear();
  // -2 is 0xFFFFFFFE: byte 0 alone is protected.
  Run(u"ЗаписатьМаскуЗащиты", {HostValue(std::int32_t{-2})});
  // A clear bit in the mask means a protected byte, and -2 has bit 0 alone clear. The 00 in the
  // call is the content of byte 0 as the fixture filled it.
  EXPECT_EQ(vendor_.calls.back(), "2WBPCompareAndProtect 00 @0");
  EXPECT_EQ(Run(u"ReadProtectionMemory", {HostValue()})[0], HostValue(std::int32_t{-2}));
}

TEST_F(Sle4442Component, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  Connect(kAcr38, {S("FF20000003 A1B2C3", "07 A1B2C3 9000")});
  Run(u"PresentPIN", {HostValue(u"A1B2C3")});
  // Counted after the connect and the PIN, which do send commands, so that any further one comes
  // from a refused call.
  const std::size_t sent = fake_.Count(Call::Transmit);
  // Hex2Bin refuses the text itself: a PIN of 2 or 4 bytes instead of 3, a letter that is no hex
  // digit, an odd number of digits, a space. The card class refuses what the text or number means:
  // no data, a negative length, a length given as text, or 7 bytes from address 250, which would
  // end at 257 in a memory of 256.
  const struct {
    const char16_t* method;
    std::vector<HostValue> args;
    std::string error;
  } cases[] = {
      {u"PresentPIN", {HostValue(u"A1B2")}, "Invalid parameter / Hex2Bin"},
      {u"PresentPIN", {HostValue(u"A1B2C3D4")}, "Invalid parameter / Hex2Bin"},
      {u"СменитьPIN", {HostValue(u"A1B2CG")}, "Invalid parameter / Hex2Bin"},
      {u"Write", {HostValue(std::int32_t{0}), HostValue(u"ABC")}, "Invalid parameter / Hex2Bin"},
      {u"Write", {HostValue(std::int32_t{0}), HostValue(u"AB CD")}, "Invalid parameter / Hex2Bin"},
      {u"Write",
       {HostValue(std::int32_t{0}), HostValue(u"")},
       "Invalid parameter / PCSCCard_SLE4442"},
      {u"Write",
       {HostValue(std::int32_t{250}), HostValue(Utf8ToUtf16(Ramp(0, 7)))},
       "Invalid parameter / PCSCCard_SLE4442"},
      {u"Read",
       {HostValue(std::int32_t{0}), HostValue(std::int32_t{-1})},
       "Invalid parameter / PCSCCard_SLE4442"},
      {u"Read",
       {HostValue(std::int32_t{0}), HostValue(u"16")},
       "Invalid parameter / PCSCCard_SLE4442"},
  };
  for (const auto& c : cases) {
    Run(c.method, c.args, false);
    EXPECT_EQ(Error(), c.error) << Utf16ToUtf8(c.method);
  }
  EXPECT_EQ(fake_.Count(Call::Transmit), sent);
}

TEST_F(Sle4442Component, TheBaseMethodsUseTheSle4442CardType) {
  // The card is inserted and the name set without connecting, because the mode is adjusted outside
  // a card connection.
  fake_.InsertCard(kAcr38, kAtr4442);
  component_->SetPropVal(0, HostValue(U16(kAcr38)));
  Run(u"НастроитьРидерНаТипКарт", {});
  EXPECT_EQ(ToHex(fake_.Last(Call::Control).bytes), "12000000");
  // The explicit form takes the host's type as given.
  Run(u"AdjustReaderModeForACSReader", {HostValue(std::int32_t{16})});
  // 16 is 10 in hex, so this SLE4442 component can send a type other than its own.
  EXPECT_EQ(ToHex(fake_.Last(Call::Control).bytes), "10000000");
}

TEST_F(Sle4428Component, ProtectionThroughTheHost) {
  // Addresses take two bytes of the command: 1022 is 03FE and 10 is 000A. Protecting byte 10 takes
  // two exchanges: its value 0A is read first, then sent back in the FFD1 command.
  Connect(kAcsCcid,
          {S("FF20000002 1234", "FF 1234 9000"), S("FFB203FE01", "FE 9000"),
           S("FFB2000A01", "FF 9000"), S("FFB0000A01", "0A 9000"), S("FFD1000A01 0A", "9000")},
          kAtr4428);
  // Before the PIN the PIN area reads protected without asking the card.
  EXPECT_EQ(Run(u"ЗащищенБайт", {HostValue(std::int32_t{1022}), HostValue()})[1],
            HostValue(std::int32_t{-1}));
  EXPECT_EQ(fake_.Count(Call::Transmit), 0u);
  Run(u"ПредъявитьPIN", {HostValue(u"1234")});
  // With the PIN presented the same question now goes to the card. The answer FE is reported as
  // -1, protected, and the answer FF for byte 10 below as 0.
  EXPECT_EQ(Run(u"IsByteProtected", {HostValue(std::int32_t{1022}), HostValue()})[1],
            HostValue(std::int32_t{-1}));
  EXPECT_EQ(Run(u"IsByteProtected", {HostValue(std::int32_t{10}), HostValue()})[1],
            HostValue(std::int32_t{0}));
  Run(u"ЗащититьОтПерезаписи", {HostValue(std::int32_t{10})});
  EXPECT_TRUE(script_->Finished());
}

TEST_F(Sle4428Component, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  Connect(kOmnikey, {}, kAtr4428);
  Run(u"PresentPIN", {HostValue(u"1234")});
  vendor_.calls.clear();
  // Reading and writing end at address 1020: a read at 1021 is refused, and so are two bytes from
  // 1020. The protection query reaches further, up to 1023, and refuses 1024.
  const struct {
    const char16_t* method;
    std::vector<HostValue> args;
    std::string error;
  } cases[] = {
      {u"PresentPIN", {HostValue(u"123")}, "Invalid parameter / Hex2Bin"},
      {u"WritePIN", {HostValue(u"123456")}, "Invalid parameter / Hex2Bin"},
      {u"Write", {HostValue(std::int32_t{0}), HostValue(u"0G")}, "Invalid parameter / Hex2Bin"},
      {u"Write",
       {HostValue(std::int32_t{1020}), HostValue(u"0102")},
       "Invalid parameter / PCSCCard_SLE4428"},
      {u"Read",
       {HostValue(std::int32_t{1021}), HostValue(std::int32_t{1})},
       "Invalid parameter / PCSCCard_SLE4428"},
      {u"Read",
       {HostValue(std::int32_t{-5}), HostValue(std::int32_t{1})},
       "Invalid parameter / PCSCCard_SLE4428"},
      {u"IsByteProtected",
       {HostValue(std::int32_t{1024}), HostValue()},
       "Invalid parameter / PCSCCard_SLE4428"},
      {u"IsByteProtected",
       {HostValue(std::int32_t{-1}), HostValue()},
       "Invalid parameter / PCSCCard_SLE4428"},
      {u"ProtectByte", {HostValue(std::int32_t{-1})}, "Invalid parameter / PCSCCard_SLE4428"},
  };
  for (const auto& c : cases) {
    Run(c.method, c.args, false);
    EXPECT_EQ(Error(), c.error) << Utf16ToUtf8(c.method);
  }
  // OMNIKEY transfers go through the vendor library, so its empty log is the proof that nothing
  // was sent.
  EXPECT_TRUE(vendor_.calls.empty());
  // The longest permitted read, addresses 0 to 1020, still works after all the refusals.
  Run(u"Read", {HostValue(std::int32_t{0}), HostValue(std::int32_t{1021})});
  EXPECT_EQ(Prop(u"ОтветКарты"), HostValue(Utf8ToUtf16(Ramp(0, 1021))));
}

TEST_F(Sle4428Component, WrongAndBlockedPinsReachTheHostInTheThreadsLanguage) {
  // Makes the library report type 3, SLE4428, to agree with the component under test.
  vendor_.scmCardType = 3;
  Connect(kScm, {}, kAtr4428);
  vendor_.Fail("MCardVerifyPIN", 0xA0100877);
  Run(u"PresentPIN", {HostValue(u"1234")}, false);
  EXPECT_EQ(Error(), "Token access code is incorrect / PCSCCard_SLE4428");
  vendor_.Fail("MCardVerifyPIN", 0xA0100878);
  {
    // The scope has to cover the failing call, because the text is fixed in the language in force
    // at that time; it is compared after the scope has ended.
    testing::ScopedThreadLocale russian("ru_RU.UTF-8");
    Run(u"PresentPIN", {HostValue(u"1234")}, false);
  }
  EXPECT_NE(Error().find("PCSCCard_SLE4428"), std::string::npos);
  // Checks that the English text is gone without tying the test to the wording of the translation.
  EXPECT_EQ(Error().find("Token"), std::string::npos) << Error();
  EXPECT_EQ(Run(u"GetMemoryCardType", {HostValue()})[0], HostValue(std::int32_t{1}));
}

}  // namespace
}  // namespace pcsc1c
