/*
 * Drives the CPCSCCard1C component the way its host does, finding methods and properties by name
 * and then calling them by number. The fixture connects the component to a FakePcsc with two
 * readers; commands run through it to a FixedCard, which logs what it receives, and the results
 * are read back as properties. A failing call answers kFalse, puts the error code in its result
 * and leaves an error record that TakeHostErrorInfo fetches. Most of the command tests must call
 * Connect first, because transmitting without a connection is an error.
 */
#include "components/pcsc_card_1c.h"
#include "fake_pcsc.h"
#include "method_tables_test.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::CallRecord;
using testing::FakePcsc;
using testing::FixedCard;

// Both readers hold the same card object, so commands sent through either land in one log. The
// component is created with new and given up through Release in the destructor body, while fake_
// still exists.
class CardComponent : public ::testing::Test {
 protected:
  CardComponent() {
    fake_.AddReader("R1");
    fake_.AddReader("R2");
    fake_.InsertCard("R1", {0x3B, 0x02, 0x14, 0x50}, card_);
    fake_.InsertCard("R2", {0x3B, 0x00}, card_);
    component_ = new CPCSCCard1C(fake_.env());
    // Takes away any error record left from before, so that a test sees only its own.
    TakeHostErrorInfo();
  }
  ~CardComponent() override { component_->Release(); }

  // Works on its own copy of the arguments and saves it in last_, which is where tests find values
  // the method wrote back. Inside the fixture Call(...) means this method, yet Call::Transmit
  // still means the enum, because name lookup before :: skips functions.
  HostValue Call(const std::u16string& name, std::vector<HostValue> args, HRESULT expected = kOk) {
    std::int32_t number = -1;
    component_->FindMethod(name, &number);
    HostValue result;
    EXPECT_EQ(component_->CallAsFunc(number, &result, args), expected)
        << testing::Text(HostValue(name));
    last_ = args;
    return result;
  }
  HostValue Prop(const std::u16string& name) {
    std::int32_t number = -1;
    component_->FindProp(name, &number);
    HostValue v;
    EXPECT_EQ(component_->GetPropVal(number, &v), kOk);
    return v;
  }
  // Property 0 is the reader name. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void Connect(const char16_t* reader = u"R1") {
    ASSERT_EQ(component_->SetPropVal(0, HostValue(reader)), kOk);
    Call(u"Подключиться", {});
  }

  FakePcsc fake_;
  std::shared_ptr<FixedCard> card_ = std::make_shared<FixedCard>(Bytes{0x90, 0x00});
  CPCSCCard1C* component_;
  std::vector<HostValue> last_;
};

TEST_F(CardComponent, RowsMatchTheNameTable) { testing::ExpectRowsMatchNames<CPCSCCard1C>(); }

// With PC/SC values the defaults read: shared access (2), T=0 or T=1 (1 | 2 = 3) and leave the
// card as it is on disconnect (0).
TEST_F(CardComponent, PropertyDefaultsAndFlags) {
  EXPECT_EQ(Prop(u"ConnectionReader"), HostValue(u""));
  EXPECT_EQ(Prop(u"РежимРазделенияДоступа"), HostValue(std::int32_t{2}));
  EXPECT_EQ(Prop(u"ДопустимыеПротоколыПодключения"), HostValue(std::int32_t{3}));
  EXPECT_EQ(Prop(u"РежимОтключения"), HostValue(std::int32_t{0}));
  EXPECT_EQ(Prop(u"ATR"), HostValue(u""));
  EXPECT_EQ(Prop(u"ОтветКарты"), HostValue(u""));
  EXPECT_EQ(Prop(u"СтатусКоманды"), HostValue(std::int32_t{0}));
  // Numbers 0 to 3 are settings the host may write; 4 to 6 are results and read-only.
  for (std::int32_t n = 0; n < 7; ++n) {
    std::int32_t readable = -1, writable = -1;
    EXPECT_EQ(component_->IsPropReadable(n, &readable), kOk);
    EXPECT_EQ(component_->IsPropWritable(n, &writable), kOk);
    EXPECT_EQ(readable, 1);
    EXPECT_EQ(writable, n <= 3 ? 1 : 0) << n;
  }
  EXPECT_EQ(component_->SetPropVal(6, HostValue(std::int32_t{1})), kFalse);
  EXPECT_EQ(component_->GetPropVal(7, nullptr), kPointer);
  // Values are stored unchecked; the wrong kind is refused.
  EXPECT_EQ(component_->SetPropVal(1, HostValue(std::int32_t{77})), kOk);
  EXPECT_EQ(Prop(u"ConnectionShareMode"), HostValue(std::int32_t{77}));
  // The text "1" is not converted to a number.
  EXPECT_EQ(component_->SetPropVal(1, HostValue(u"1")), kFail);
  EXPECT_EQ(TakeHostErrorInfo()->description, u"Invalid parameter");
}

TEST_F(CardComponent, TransmitSendsTheDecodedCommand) {
  Connect();
  // Ten hex digits become five bytes on the wire. The response keeps its two status bytes, and the
  // same bytes form the status word: 0x90 * 256 + 0x00 = 36864.
  EXPECT_EQ(Call(u"ПередатьAPDU", {u"00A4040000", std::int32_t{258}}), HostValue(std::int32_t{1}));
  EXPECT_EQ(card_->commands.back(), (Bytes{0x00, 0xA4, 0x04, 0x00, 0x00}));
  EXPECT_EQ(Prop(u"Response"), HostValue(u"9000"));
  EXPECT_EQ(Prop(u"StatusWord"), HostValue(std::int32_t{36864}));
  EXPECT_EQ(Prop(u"ATRПодключеннойКарты"), HostValue(u"3B021450"));
}

TEST_F(CardComponent, BadCommandTextSendsNothingAndKeepsTheLastResponse) {
  Connect();
  Call(u"Transmit", {u"00A4040000", std::int32_t{258}});
  const std::size_t sent = fake_.Count(Call::Transmit);
  // An odd number of digits, a space and an "x" prefix each stop the call while decoding, which
  // the source "Hex2Bin" confirms.
  for (const char16_t* bad : {u"00A404000", u"00 A4", u"0x00"}) {
    EXPECT_EQ(Call(u"Transmit", {bad, std::int32_t{258}}, kFalse), HostValue(kFail));
    const auto record = TakeHostErrorInfo();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->source, u"Hex2Bin");
  }
  // A negative response length is refused before sending as well.
  EXPECT_EQ(Call(u"Transmit", {u"00A4040000", std::int32_t{-1}}, kFalse), HostValue(kFail));
  EXPECT_EQ(fake_.Count(Call::Transmit), sent);
  EXPECT_EQ(Prop(u"Response"), HostValue(u"9000"));
}

TEST_F(CardComponent, ControlSendsTheDecodedInput) {
  Connect();
  fake_.controlResponse = {0x01};
  // The last argument is the room for the driver's answer. That answer has no status word, so
  // Response is just the bytes returned.
  Call(u"ПередатьДрайверуIOCTLЗапрос", {std::int32_t{0x42000C0C}, u"0102", std::int32_t{10}});
  const CallRecord control = fake_.Last(Call::Control);
  EXPECT_EQ(control.code, 0x42000C0Cu);
  EXPECT_EQ(control.bytes, (Bytes{0x01, 0x02}));
  EXPECT_EQ(control.room, 10u);
  EXPECT_EQ(Prop(u"Response"), HostValue(u"01"));
}

TEST_F(CardComponent, TransmitBeforeConnectFailsWithCodedErrorFour) {
  EXPECT_EQ(Call(u"Transmit", {u"00", std::int32_t{2}}, kFalse), HostValue(kFail));
  const auto record = TakeHostErrorInfo();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->description, u"Card was not connected");
  EXPECT_EQ(record->source, u"PCSCCard");
}

// The ATR goes with the connection, while the last response and its status word stay readable
// after it has ended.
TEST_F(CardComponent, DisconnectClearsTheAtrButKeepsTheResponse) {
  Connect();
  Call(u"Transmit", {u"00B0000000", std::int32_t{258}});
  Call(u"Отключиться", {});
  EXPECT_EQ(Prop(u"ATR"), HostValue(u""));
  EXPECT_EQ(Prop(u"Response"), HostValue(u"9000"));
  EXPECT_EQ(Prop(u"StatusWord"), HostValue(std::int32_t{0x9000}));
}

TEST_F(CardComponent, RenamingTheReaderTakesEffectAtTheNextConnect) {
  Connect(u"R1");
  // Writing the name only stores it. The connection to R1 stays open and its ATR stays visible
  // until the next Connect switches to R2.
  EXPECT_EQ(component_->SetPropVal(0, HostValue(u"R2")), kOk);
  EXPECT_EQ(Prop(u"ATR"), HostValue(u"3B021450"));
  EXPECT_EQ(fake_.Count(Call::Disconnect), 0u);
  Call(u"Connect", {});
  EXPECT_EQ(Prop(u"ATR"), HostValue(u"3B00"));
}

TEST_F(CardComponent, StatusAndTransactions) {
  Connect();
  // Both arguments go in empty and come back filled with the state and the active protocol.
  Call(u"ПолучитьСтатусКарты", {HostValue(), HostValue()});
  EXPECT_EQ(last_[0],
            HostValue(static_cast<std::int32_t>(SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE)));
  EXPECT_EQ(last_[1], HostValue(static_cast<std::int32_t>(SCARD_PROTOCOL_T1)));
  EXPECT_EQ(Call(u"EndTransaction", {}, kFalse), HostValue(kFail));
  EXPECT_EQ(TakeHostErrorInfo()->description, u"Not in transaction");
  // Transactions count as nested: two begins need two ends, and a third end fails like one with no
  // begin.
  Call(u"НачатьТранзакцию", {});
  Call(u"BeginTransaction", {});
  Call(u"ЗавершитьТранзакцию", {});
  Call(u"EndTransaction", {});
  EXPECT_EQ(Call(u"EndTransaction", {}, kFalse), HostValue(kFail));
}

TEST_F(CardComponent, AdjustReaderModeReachesTheCard) {
  fake_.AddReader("ACS CCID USB Reader 00 00");
  // A card of its own keeps this command log apart from the one shared by R1 and R2.
  auto ccid = std::make_shared<FixedCard>(Bytes{0x90, 0x00});
  fake_.InsertCard("ACS CCID USB Reader 00 00", {0x3B}, ccid);
  ASSERT_EQ(component_->SetPropVal(0, HostValue(u"ACS CCID USB Reader 00 00")), kOk);
  // Choosing a type sends nothing by itself. At Connect, type 13 becomes code 3, the last byte of
  // the selection command below.
  Call(u"НастроитьРидерACSНаТипКарт", {std::int32_t{13}});
  Call(u"Connect", {});
  EXPECT_EQ(ccid->commands, (std::vector<Bytes>{{0xFF, 0xA4, 0x00, 0x00, 0x01, 0x03}}));
  Call(u"НастроитьРидерНаТипКарт", {});  // card type 0: no selection at the next connect
  Call(u"Connect", {});
  EXPECT_EQ(ccid->commands.size(), 1u);
}

}  // namespace
}  // namespace pcsc1c
