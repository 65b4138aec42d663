// PCSCInfo and PCSCCard against pcscd, vpcd and emulated cards: what only a
// real stack shows (names and order as pcscd makes them, waits that end when
// a card arrives, errors as pcsc-lite reports them).
#include <reader.h>
#include <winscard.h>

#include <chrono>
#include <thread>

#include "errors/system_message.h"
#include "rig_main.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::Component;
using testing::Text;

// The number after card is the slot of the reader line above it: card 1 under the OMNIKEY line
// sits in the reader whose name ends in 00 01. The uid is what the first card returns to
// FFCA000000; the tests compare it and both ATRs literally.
constexpr const char* kConfig = R"(
reader "ACS ACR122U PICC Interface"
card 0 generic atr=3B8A8001803180665643415244312F uid=04A1B2C3
reader "ACS ACR38U-CCID"
reader "OMNIKEY AG CardMan 5121"
card 1 generic atr=3B021450
)";

const std::u16string kPicc = u"ACS ACR122U PICC Interface 00 00";
const std::u16string kAcr38 = u"ACS ACR38U-CCID 00 00";
const std::u16string kOmnikey = u"OMNIKEY AG CardMan 5121 00 01";

rig::Rig* gRig = nullptr;

class Stack : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeHostErrorInfo();
    // Each test starts from the configured cards.
    const std::size_t acr38 = gRig->FindSlot("ACS ACR38U-CCID 00 00");
    // The ACR38 slot is the one the tests put cards into, so emptying it restores the
    // configuration; the two configured cards stay in.
    if (gRig->CardIn(acr38)) gRig->Remove(acr38);
  }

  // Runs a method that must complete; returns the arguments after the call.
  static std::vector<HostValue> Run(const Component& c, const std::u16string& name,
                                    std::vector<HostValue> args) {
    // args is a copy that the call fills in: out parameters go in as empty values and are read
    // from the returned vector, so ListReaders with one HostValue() gives the count at [0]. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value. The
    // error record is taken for the message alone, on failure.
    HRESULT hr = kFail;
    const HostValue result = c.Call(name, args, &hr);
    EXPECT_EQ(hr, kOk) << Utf16ToUtf8(name) << ": " << Describe(TakeHostErrorInfo());
    EXPECT_EQ(result, HostValue(std::int32_t{1})) << Utf16ToUtf8(name);
    return args;
  }
  // Runs a method that must fail; returns its error code.
  static std::uint32_t Fails(const Component& c, const std::u16string& name,
                             std::vector<HostValue> args) {
    // Starts as kOk so that an untouched hr does not pass. A failed method gives kFalse and its
    // code as a signed result; the cast makes that comparable with literals such as 0x80100009u. A
    // result that is no integer becomes 0, which matches none of the expected codes.
    HRESULT hr = kOk;
    const HostValue result = c.Call(name, args, &hr);
    EXPECT_EQ(hr, kFalse) << Utf16ToUtf8(name);
    return result.kind() == HostValue::Kind::Int ? static_cast<std::uint32_t>(result.AsInt()) : 0;
  }
  static std::string Describe(const std::optional<HostErrorRecord>& r) {
    return r ? Utf16ToUtf8(r->description) + " [" + Utf16ToUtf8(r->source) + "]" : "no error";
  }
  static HostValue Prop(const Component& c, const std::u16string& name) {
    std::int32_t n = -1;
    c.ext()->FindProp(name, &n);
    HostValue v;
    EXPECT_EQ(c.ext()->GetPropVal(n, &v), kOk) << Utf16ToUtf8(name);
    return v;
  }
  static void SetProp(const Component& c, const std::u16string& name, HostValue v) {
    std::int32_t n = -1;
    c.ext()->FindProp(name, &n);
    ASSERT_EQ(c.ext()->SetPropVal(n, v), kOk) << Utf16ToUtf8(name);
  }
};

TEST_F(Stack, ListReadersGivesPcscdsNamesInItsOrder) {
  Component info(u"AddIn.PCSCInfo");
  ASSERT_EQ(info.created(), kOk);
  const auto count = Run(info, u"ListReaders", {HostValue()})[0];
  const auto names = gRig->ReaderNames();
  ASSERT_EQ(count, HostValue(static_cast<std::int32_t>(names.size())));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto name = Run(info, u"GetReaderName", {static_cast<std::int32_t>(i), HostValue()})[1];
    EXPECT_EQ(Text(name), names[i]);
  }
  // One past the last index is no error: the call succeeds with an empty name.
  EXPECT_EQ(
      Text(Run(info, u"GetReaderName", {static_cast<std::int32_t>(names.size()), HostValue()})[1]),
      "");
  EXPECT_EQ(names.front(), Utf16ToUtf8(kPicc));
}

TEST_F(Stack, CardPresenceAndAtrFollowInsertion) {
  Component info(u"AddIn.PCSCInfo");
  EXPECT_EQ(Run(info, u"IsCardInserted", {kAcr38, HostValue()})[1], HostValue(std::int32_t{0}));
  // An empty reader gives an empty ATR and a successful call; an unknown reader, as at the end of
  // this test, is a failure.
  EXPECT_EQ(Run(info, u"GetCardATR", {kAcr38, u""})[1], HostValue(u""));
  EXPECT_EQ(Run(info, u"GetCardATR", {kPicc, u""})[1],
            HostValue(u"3B8A8001803180665643415244312F"));
  EXPECT_EQ(Run(info, u"GetCardATR", {kOmnikey, u""})[1], HostValue(u"3B021450"));

  gRig->Insert(gRig->FindSlot("ACS ACR38U-CCID 00 00"), {"generic", {{"atr", "3B6F00"}}});
  // True is -1 here and false is 0, so a comparison with 1 would not do.
  EXPECT_EQ(Run(info, u"IsCardInserted", {kAcr38, HostValue()})[1], HostValue(std::int32_t{-1}));
  EXPECT_EQ(Run(info, u"GetCardATR", {kAcr38, u""})[1], HostValue(u"3B6F00"));
  EXPECT_EQ(Fails(info, u"IsCardInserted", {u"No Such Reader 00 00", HostValue()}), 0x80100009u);
}

TEST_F(Stack, StatusChangeTimesOutOrEndsWhenACardArrives) {
  Component info(u"AddIn.PCSCInfo");
  // With a time-out of 0 and a known state of 0 the call returns at once, with the present state
  // in argument 3. Argument 4 tells whether anything changed.
  const auto empty =
      Run(info, u"GetStatusChange",
          {kAcr38, std::int32_t{0}, std::int32_t{0}, std::int32_t{1}, std::int32_t{1}})[3];
  ASSERT_EQ(empty.kind(), HostValue::Kind::Int);
  // The state to pass back as the known one, without the upper 16 bits, where pcsc-lite keeps an
  // event counter, and without the changed bit. For example 0x00030012 becomes 0x0010, an empty
  // reader.
  const auto state = static_cast<std::int32_t>(empty.AsInt() & 0xFFFF & ~SCARD_STATE_CHANGED);

  auto timedOut = Run(info, u"GetStatusChange",
                      {kAcr38, std::int32_t{200}, state, std::int32_t{1}, std::int32_t{1}});
  EXPECT_EQ(timedOut[4], HostValue(std::int32_t{0}));
  EXPECT_EQ(timedOut[3], HostValue(state));

  // The 300 ms let this thread enter the wait first, so the card's arrival has to end it. The
  // wait's own limit of 10 s keeps a missed event from hanging the test.
  std::thread inserter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gRig->Insert(gRig->FindSlot("ACS ACR38U-CCID 00 00"), {"generic", {}});
  });
  auto changed = Run(info, u"ОжиданиеСменыСтатусаКарты",
                     {kAcr38, std::int32_t{10000}, state, std::int32_t{1}, std::int32_t{1}});
  // Joined before the checks: the ASSERT below may leave the test, and destroying a joinable
  // thread ends the process.
  inserter.join();
  EXPECT_EQ(changed[4], HostValue(std::int32_t{-1}));
  ASSERT_EQ(changed[3].kind(), HostValue::Kind::Int);
  EXPECT_NE(changed[3].AsInt() & SCARD_STATE_PRESENT, 0);
}

// pcsc-lite takes "" for a free slot: a wait on it with no time-out would
// hold the host's thread for ever.
TEST_F(Stack, TheNameGivenPastTheEndOfTheListIsAnUnknownReader) {
  Component info(u"AddIn.PCSCInfo");
  const auto count = Run(info, u"ListReaders", {HostValue()})[0];
  const auto past = Run(info, u"GetReaderName", {count, HostValue()})[1];
  ASSERT_EQ(past, HostValue(u""));
  // -1 is the endless time-out, so the name has to be refused before the wait begins.
  EXPECT_EQ(Fails(info, u"GetStatusChange",
                  {past, std::int32_t{-1}, std::int32_t{0}, std::int32_t{1}, std::int32_t{1}}),
            0x80100009u);
  EXPECT_EQ(Fails(info, u"IsCardInserted", {past, HostValue()}), 0x80100009u);
}

TEST_F(Stack, CardSessionWithTransactionsAndApdus) {
  Component card(u"AddIn.PCSCCard");
  ASSERT_EQ(card.created(), kOk);
  SetProp(card, u"ConnectionReader", kPicc);
  Run(card, u"Connect", {});
  EXPECT_EQ(Prop(card, u"ATR"), HostValue(u"3B8A8001803180665643415244312F"));
  const auto status = Run(card, u"Status", {HostValue(), HostValue()});
  ASSERT_EQ(status[0].kind(), HostValue::Kind::Int);
  EXPECT_NE(status[0].AsInt() & SCARD_PRESENT, 0);
  EXPECT_TRUE(status[1] == HostValue(static_cast<std::int32_t>(SCARD_PROTOCOL_T0)) ||
              status[1] == HostValue(static_cast<std::int32_t>(SCARD_PROTOCOL_T1)));

  EXPECT_EQ(Fails(card, u"EndTransaction", {}), 0x80004005u);
  EXPECT_EQ(TakeHostErrorInfo()->description, u"Not in transaction");
  // A second begin inside a transaction succeeds, and so do the two ends below, although an end
  // without a begin has just failed.
  Run(card, u"BeginTransaction", {});
  Run(card, u"BeginTransaction", {});

  // 258 is the longest short answer: 256 data bytes and the two of the status word.
  Run(card, u"Transmit", {u"00A4040007A0000000031010", std::int32_t{258}});
  EXPECT_EQ(Prop(card, u"Response"), HostValue(u"9000"));
  EXPECT_EQ(Prop(card, u"StatusWord"), HostValue(std::int32_t{0x9000}));
  Run(card, u"ПередатьAPDU", {u"FFCA000000", std::int32_t{258}});
  EXPECT_EQ(Prop(card, u"Response"), HostValue(u"04A1B2C39000"));
  Run(card, u"Transmit", {u"0084000008", std::int32_t{258}});
  // The command asks for a random challenge, so the length is checked and not the content: 8 bytes
  // and the status word make 10, or 20 hex digits.
  EXPECT_EQ(Text(Prop(card, u"Response")).size(), 20u);
  // A card's refusal is still a completed exchange: the call succeeds and 6D00 shows up in
  // StatusWord.
  Run(card, u"Transmit", {u"00B0000010", std::int32_t{258}});
  EXPECT_EQ(Prop(card, u"StatusWord"), HostValue(std::int32_t{0x6D00}));

  Run(card, u"EndTransaction", {});
  Run(card, u"EndTransaction", {});
  Run(card, u"Disconnect", {});
  // Disconnecting clears the ATR but keeps the last answer, here the 6D00 of the read.
  EXPECT_EQ(Prop(card, u"ATR"), HostValue(u""));
  EXPECT_EQ(Prop(card, u"Response"), HostValue(u"6D00"));

  const auto commands = gRig->CardIn(0)->Commands();
  ASSERT_GE(commands.size(), 4u);
  // Counted from the end, since the card may hold commands from earlier tests: of the four sent
  // here FFCA000000 was the second, which is third from last.
  EXPECT_EQ(commands[commands.size() - 3], (vcard::Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}));
}

TEST_F(Stack, ControlReachesTheReaderAndItsErrorComesBack) {
  Component card(u"AddIn.PCSCCard");
  SetProp(card, u"ConnectionReader", kPicc);
  Run(card, u"Connect", {});
  const std::uint32_t code = Fails(card, u"Control",
                                   {HostValue(static_cast<std::int32_t>(SCARD_CTL_CODE(3400))),
                                    HostValue(u""), HostValue(std::int32_t{256})});
  // The exact code is left open: the mask keeps the upper half, so any code of the form 0x8010xxxx
  // passes.
  EXPECT_EQ(code & 0xFFFF0000u, 0x80100000u);
  const auto record = TakeHostErrorInfo();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->source, u"SCard");
  // The library's own text of the code, in the language of this "C" thread.
  EXPECT_EQ(record->description, SystemMessageText(ToHResult(code), Language::English));
  // Rules out a fallback text, which could satisfy the comparison above on both sides.
  EXPECT_FALSE(record->description.starts_with(u"Unknown error"))
      << Utf16ToUtf8(record->description);
  EXPECT_EQ(Prop(card, u"Response"), HostValue(u""));
}

TEST_F(Stack, CardRemovedBetweenExchangesGivesAPcscError) {
  const std::size_t slot = gRig->FindSlot("ACS ACR38U-CCID 00 00");
  gRig->Insert(slot, {"generic", {}});
  Component card(u"AddIn.PCSCCard");
  SetProp(card, u"ConnectionReader", kAcr38);
  Run(card, u"Connect", {});
  // This exchange works, which pins the failure below on the removal. It also leaves a response
  // and a status word behind that the failed call must clear.
  Run(card, u"Transmit", {u"00A4040000", std::int32_t{258}});
  gRig->Remove(slot);
  const std::uint32_t code = Fails(card, u"Transmit", {u"00A4040000", std::int32_t{258}});
  EXPECT_EQ(code & 0xFFFF0000u, 0x80100000u) << std::hex << code;
  EXPECT_EQ(TakeHostErrorInfo()->source, u"SCard");
  EXPECT_EQ(Prop(card, u"Response"), HostValue(u""));
  EXPECT_EQ(Prop(card, u"StatusWord"), HostValue(std::int32_t{0}));
  // Connecting again to the empty reader fails the same way, and disconnecting is quiet.
  EXPECT_EQ(Fails(card, u"Connect", {}) & 0xFFFF0000u, 0x80100000u);
  Run(card, u"Disconnect", {});
}

// Whether any other handle holds the card: an exclusive connect from a
// context of its own is refused at once while one does.
LONG ExclusiveConnect(const char* reader) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
    return SCARD_F_INTERNAL_ERROR;
  }
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  const LONG result = SCardConnect(context, reader, SCARD_SHARE_EXCLUSIVE,
                                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol);
  // The handle is valid on success alone. Leaving the card unreset and releasing the context keep
  // the probe from disturbing the component's next connect.
  if (result == SCARD_S_SUCCESS) SCardDisconnect(handle, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  return result;
}

TEST_F(Stack, ARefusedDispositionInsideATransactionLeavesNoHandleBehind) {
  Component card(u"AddIn.PCSCCard");
  SetProp(card, u"ConnectionReader", kPicc);
  Run(card, u"Connect", {});
  Run(card, u"BeginTransaction", {});
  // PC/SC defines dispositions 0 to 3, so 9 is refused with 0x80100011, invalid value, while the
  // transaction is still open.
  SetProp(card, u"ConnectionDisconnectDisposition", std::int32_t{9});
  EXPECT_EQ(Fails(card, u"Disconnect", {}), 0x80100011u);
  EXPECT_EQ(TakeHostErrorInfo()->source, u"SCard");
  // Left open, the handle would hold the transaction: this connect would be
  // refused, and the component's own next exchange would wait for ever.
  EXPECT_EQ(ExclusiveConnect("ACS ACR122U PICC Interface 00 00"), SCARD_S_SUCCESS);
  SetProp(card, u"ConnectionDisconnectDisposition", std::int32_t{0});
  Run(card, u"Connect", {});
  Run(card, u"Transmit", {u"FFCA000000", std::int32_t{258}});
  EXPECT_EQ(Prop(card, u"Response"), HostValue(u"04A1B2C39000"));
}

TEST_F(Stack, ObjectsMadeBeforeAServiceRestartWorkAfterIt) {
  Component info(u"AddIn.PCSCInfo");
  Component card(u"AddIn.PCSCCard");
  SetProp(card, u"ConnectionReader", kPicc);
  const auto before = Run(info, u"ListReaders", {HostValue()})[0];
  Run(card, u"Connect", {});

  // Both objects live through the restart: info must recover by itself in its first call, while
  // card has lost its connection and needs a new Connect.
  gRig->RestartPcscd();

  EXPECT_EQ(Run(info, u"ListReaders", {HostValue()})[0], before);
  EXPECT_EQ(Run(info, u"GetCardATR", {kPicc, u""})[1],
            HostValue(u"3B8A8001803180665643415244312F"));
  // The card handle died with the old service: the card must be connected again.
  EXPECT_EQ(Fails(card, u"Transmit", {u"FFCA000000", std::int32_t{258}}), 0x80004005u);
  EXPECT_EQ(TakeHostErrorInfo()->description, u"Card was not connected");
  Run(card, u"Connect", {});
  Run(card, u"Transmit", {u"FFCA000000", std::int32_t{258}});
  EXPECT_EQ(Prop(card, u"Response"), HostValue(u"04A1B2C39000"));
}

}  // namespace
}  // namespace pcsc1c

int main(int argc, char** argv) {
  // gRig is null until this call and the fixture uses it unchecked, so the tests cannot run under
  // gtest's stock main.
  return pcsc1c::testing::RunWithRig(argc, argv, pcsc1c::kConfig, pcsc1c::gRig);
}
