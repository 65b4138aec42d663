/*
 * Exercises CPCSCCard against a fake PC/SC manager that records the calls it gets. A test puts
 * readers and cards into the fake, queues failures where it needs them, runs the card's methods
 * and then compares the recorded calls with the state the card reports. Two kinds of error are
 * told apart: CodedErrorOf gives the library's own number, such as 4 for a card that is not
 * connected, and ErrorCodeOf gives the manager's code. Two derived classes show how a card family
 * builds on the base, one with transactions around several exchanges and one with its own wire
 * format.
 */
#include "pcsc/card.h"

#include <functional>
#include <string>
#include <vector>

#include "errors/exceptions.h"
#include "fake_pcsc.h"
#include "raised.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::CallRecord;
using testing::CodedErrorOf;
using testing::ErrorCodeOf;
using testing::FakePcsc;
using testing::FixedCard;
using testing::ScriptedCard;

const Bytes kAtr = {0x3B, 0x02, 0x14, 0x50};
const std::string kReader = "Generic Reader 00 00";
const std::string kCcid = "ACS CCID USB Reader 00 00";
// The ACR38 firmware; its CCID firmware is named "ACS ACR38U-CCID".
const std::string kAcr38 = "ACS ACR38U 00 00";

class CardTest : public ::testing::Test {
 protected:
  // The readers start out empty; a test inserts the card it needs. The three names lead to three
  // treatments of the ACS card type: ignored, kept for the next connect, and sent at once by a
  // control request.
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
  // The missing name is noticed before the manager is asked to connect.
  EXPECT_EQ(fake_.Count(Call::Connect), 0u);
}

TEST_F(CardTest, ConnectUsesTheParametersAndReadsTheAtr) {
  fake_.InsertCard(kReader, kAtr);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  EXPECT_TRUE(card.Connected());
  EXPECT_EQ(card.Atr(), kAtr);
  ASSERT_EQ(fake_.Count(Call::Connect), 1u);
  const CallRecord connect = fake_.Last(Call::Connect);
  EXPECT_EQ(connect.readers, std::vector<std::string>{kReader});
  EXPECT_EQ(connect.share, static_cast<DWORD>(SCARD_SHARE_SHARED));
  // The default is T0 or T1, bits 1 and 2 together. Connect follows up with a Status call to read
  // the ATR, and the rooms below are the buffer sizes it offers for the reader name and the ATR.
  EXPECT_EQ(connect.protocols, 3u);
  const CallRecord status = fake_.Last(Call::Status);
  EXPECT_EQ(status.nameRoom, 200u);
  EXPECT_EQ(status.room, 36u);

  // Setters change parameters alone; the open connection keeps its old mode until the next
  // Connect.
  card.SetShareMode(SCARD_SHARE_EXCLUSIVE);
  card.SetPreferredProtocols(SCARD_PROTOCOL_T1);
  card.Connect();  // reconnects: the old handle goes first
  EXPECT_EQ(fake_.Count(Call::Disconnect), 1u);
  // One handle is open after two connects, so the first was not leaked.
  EXPECT_EQ(fake_.OpenCards(), 1);
  EXPECT_EQ(fake_.Last(Call::Connect).share, static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
  EXPECT_EQ(fake_.Last(Call::Connect).protocols, static_cast<DWORD>(SCARD_PROTOCOL_T1));
}

TEST_F(CardTest, FailedStatusAfterConnectLeavesNothingConnected) {
  fake_.InsertCard(kReader, kAtr);
  // Fail queues an error for the next call of that kind. The connect itself succeeds, and the
  // handle it opened has to be closed again when reading the ATR fails; otherwise OpenCards would
  // be 1.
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
  // After a failed connect the card answers with its own "not connected" number, without a trip to
  // the manager.
  EXPECT_EQ(CodedErrorOf([&] { card.Transmit(Bytes{0x00}, 2); }), 4);
}

TEST_F(CardTest, EverythingButDisconnectNeedsAConnection) {
  CPCSCCard card(fake_.env());
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"Status", [&] { card.Status(); }},
      {"Transmit",
       [&] {
         card.Transmit(Bytes{0x00, 0xA4}, 2);
       }},
      {"Control", [&] { card.Control(1, nullptr, 0, 2); }},
      {"BeginTransaction", [&] { card.BeginTransaction(); }},
      {"EndTransaction", [&] { card.EndTransaction(); }},
  };
  // The connection is checked before the manager is called, as the zero counts below confirm.
  for (const auto& [name, call] : calls) EXPECT_EQ(CodedErrorOf(call), 4) << name;
  EXPECT_EQ(fake_.Count(Call::Transmit) + fake_.Count(Call::Control), 0u);
  // Disconnect is the exception: without a connection it does nothing and raises nothing, so
  // cleanup code may call it freely.
  card.Disconnect();
  EXPECT_EQ(fake_.Count(Call::Disconnect), 0u);
}

TEST_F(CardTest, TransmitKeepsTheWholeResponseAndItsStatusWord) {
  // Each step pairs the command the card expects with its answer, in order; Finished() tells that
  // the script was used up.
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
  // The room of 6 fits the answer exactly, four data bytes and two of status. The status word is
  // the last two bytes, high byte first: 62 82 reads as 0x6282. It also stays in Response().
  card.Transmit(Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, 6);
  EXPECT_EQ(card.StatusWord(), 0x6282);
  EXPECT_EQ(card.Response().size(), 6u);
  EXPECT_TRUE(answers->Finished());
  const CallRecord first = fake_.Records(Call::Transmit).front();
  EXPECT_EQ(first.header, "T1");
  EXPECT_EQ(first.bytes, (Bytes{0x00, 0xA4, 0x04, 0x00, 0x00}));
  EXPECT_EQ(first.room, 258u);
  EXPECT_FALSE(first.receiveHeader);
}

TEST_F(CardTest, TransmitFailureEmptiesTheResponse) {
  fake_.InsertCard(kReader, kAtr, std::make_shared<FixedCard>(Bytes{0x61, 0x10, 0x90, 0x00}));
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  // The fixed answer is four bytes long, so a room of 4 succeeds and the room of 3 below fails.
  card.Transmit(Bytes{0x00, 0x84, 0x00, 0x00, 0x02}, 4);
  ASSERT_EQ(card.StatusWord(), 0x9000);
  // A response room too small is the manager's failure, not a short answer.
  EXPECT_EQ(ErrorCodeOf([&] {
              card.Transmit(Bytes{0x00, 0x84, 0x00, 0x00, 0x02}, 3);
            }),
            static_cast<std::uint32_t>(SCARD_E_INSUFFICIENT_BUFFER));
  // The earlier answer must not survive the failure, or a caller checking the status word would
  // take the old 9000 for success.
  EXPECT_TRUE(card.Response().empty());
  EXPECT_EQ(card.StatusWord(), 0);
}

TEST_F(CardTest, SendHeaderFollowsTheActiveProtocol) {
  const std::pair<DWORD, const char*> cases[] = {
      {SCARD_PROTOCOL_T0, "T0"}, {SCARD_PROTOCOL_T1, "T1"}, {SCARD_PROTOCOL_RAW, "raw"}};
  // A fresh fake per protocol keeps the reader's setting and the recorded calls of one case out of
  // the next.
  for (const auto& [protocol, header] : cases) {
    FakePcsc fake;
    // The reader is given the protocol and the card asks for the same one, so the connection
    // becomes active with it and the send header has to match.
    fake.AddReader(kReader).protocol = protocol;
    fake.InsertCard(kReader, kAtr, std::make_shared<FixedCard>(Bytes{0x90, 0x00}));
    CPCSCCard card(fake.env());
    card.SetReaderName(u"Generic Reader 00 00");
    card.SetPreferredProtocols(protocol);
    card.Connect();
    card.Transmit(Bytes{0x00}, 2);
    EXPECT_EQ(fake.Last(Call::Transmit).header, header);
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
  // The status word still belongs to the Transmit above, although Control has replaced the
  // response: its output carries no status word, and BB CC must not be read as one.
  EXPECT_EQ(card.StatusWord(), 0x9000);
  const CallRecord control = fake_.Last(Call::Control);
  EXPECT_EQ(control.code, 0x42000C0Cu);
  EXPECT_EQ(control.bytes, (Bytes{0x01, 0x02}));
  EXPECT_EQ(control.room, 16u);
  fake_.Fail(Call::Control, SCARD_E_NOT_TRANSACTED);
  EXPECT_EQ(ErrorCodeOf([&] { card.Control(1, input, 2, 16); }),
            static_cast<std::uint32_t>(SCARD_E_NOT_TRANSACTED));
  // A failed Control empties the response just as a failed Transmit does.
  EXPECT_TRUE(card.Response().empty());
}

TEST_F(CardTest, TransactionsNestAndEndNeedsABegin) {
  fake_.InsertCard(kReader, kAtr);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  // Ending without a begin is refused by the card itself with code 5.
  EXPECT_EQ(CodedErrorOf([&] { card.EndTransaction(); }), 5);
  card.BeginTransaction();
  card.BeginTransaction();
  EXPECT_EQ(card.TransactionCount(), 2u);
  // Set after both begins, yet the recorded end carries it: the disposition is read when a
  // transaction ends and not when it starts.
  card.SetDisconnectDisposition(SCARD_RESET_CARD);
  card.EndTransaction();
  card.EndTransaction();
  EXPECT_EQ(card.TransactionCount(), 0u);
  EXPECT_EQ(fake_.Last(Call::EndTransaction).disposition, static_cast<DWORD>(SCARD_RESET_CARD));
  // A begin the manager refuses is not counted, so no end is owed for it.
  fake_.Fail(Call::BeginTransaction, SCARD_E_SHARING_VIOLATION);
  EXPECT_EQ(ErrorCodeOf([&] { card.BeginTransaction(); }),
            static_cast<std::uint32_t>(SCARD_E_SHARING_VIOLATION));
  EXPECT_EQ(card.TransactionCount(), 0u);
  card.BeginTransaction();
  // A refused end leaves the count at 1, because the transaction may still be open and the caller
  // can try again.
  fake_.Fail(Call::EndTransaction, SCARD_W_RESET_CARD);
  EXPECT_EQ(ErrorCodeOf([&] { card.EndTransaction(); }),
            static_cast<std::uint32_t>(SCARD_W_RESET_CARD));
  EXPECT_EQ(card.TransactionCount(), 1u);
  // Disconnect forgets them.
  card.Disconnect();
  EXPECT_EQ(card.TransactionCount(), 0u);
}

// An operation of several exchanges, as the card families write them.
class OperationCard : public CPCSCCard {
 public:
  using CPCSCCard::CPCSCCard;
  void ThreeCommands() {
    // The object holds the card for the rest of the function; leaving it ends the transaction,
    // whether by return or by exception.
    const OneTransaction transaction{*this};
    for (std::uint8_t i = 1; i <= 3; ++i) Transmit(Bytes{0x00, i}, 2);
  }
  // One operation built from another holds the card once.
  void TwoOperations() {
    // The scopes inside ThreeCommands find a transaction already open and send no begin or end of
    // their own. The six commands therefore run under one hold, with no gap where another
    // application could step in.
    const OneTransaction transaction{*this};
    ThreeCommands();
    ThreeCommands();
  }
};

TEST_F(CardTest, AnOperationOfSeveralExchangesIsOneTransactionEndedOnEveryPath) {
  using Trace = std::vector<std::string>;
  // Coded errors as this plus their number.
  constexpr std::uint32_t kCoded = 0x10000;
  // One row per way through an operation. The trace lists the calls in order, with the disposition
  // after "End" and the manager's error code after "!". The function gets the fake as well, so
  // that it can queue failures just before the operation runs.
  struct Case {
    const char* name;
    std::function<void(FakePcsc&, OperationCard&)> run;
    Trace trace;
    std::uint32_t error;  // what the operation raised, 0 for nothing
  } cases[] = {
      {"alone",
       [](FakePcsc&, OperationCard& c) { c.ThreeCommands(); },
       {"Begin", "Transmit", "Transmit", "Transmit", "End 0"},
       0},
      {"inside another operation",
       [](FakePcsc&, OperationCard& c) { c.TwoOperations(); },
       {"Begin", "Transmit", "Transmit", "Transmit", "Transmit", "Transmit", "Transmit", "End 0"},
       0},
      {"inside the script's transaction, which ends with its own disposition",
       [](FakePcsc&, OperationCard& c) {
         // The operation joins the script's transaction and leaves it open. The end comes from the
         // script's own call and uses the card's disposition, 1 for reset as set in the loop
         // below; an operation's own end uses 0, leaving the card as it is.
         c.BeginTransaction();
         c.ThreeCommands();
         c.EndTransaction();
       },
       {"Begin", "Transmit", "Transmit", "Transmit", "End 1"},
       0},
      {"a failing exchange",
       [](FakePcsc& f, OperationCard& c) {
         // Pass lets the first Transmit through, so the failure strikes the second. The third is
         // not sent, and the transaction is still ended.
         f.Pass(Call::Transmit);
         f.Fail(Call::Transmit, SCARD_E_NOT_TRANSACTED);
         c.ThreeCommands();
       },
       {"Begin", "Transmit", "Transmit!80100016", "End 0"},
       static_cast<std::uint32_t>(SCARD_E_NOT_TRANSACTED)},
      {"a refused begin sends nothing",
       [](FakePcsc& f, OperationCard& c) {
         // Without the hold on the card no command may go out, so the begin is the whole trace.
         f.Fail(Call::BeginTransaction, SCARD_E_SHARING_VIOLATION);
         c.ThreeCommands();
       },
       {"Begin!8010000B"},
       static_cast<std::uint32_t>(SCARD_E_SHARING_VIOLATION)},
      {"a refused end after the exchanges leaves the operation's answer",
       [](FakePcsc& f, OperationCard& c) {
         // The commands have already been answered by then. Raising the failed end would hide a
         // completed operation, perhaps a write, and invite the caller to repeat it.
         f.Fail(Call::EndTransaction, SCARD_W_RESET_CARD);
         c.ThreeCommands();
       },
       {"Begin", "Transmit", "Transmit", "Transmit", "End 0!80100068"},
       0},
      {"a handle that died with the service is not ended",
       [](FakePcsc& f, OperationCard& c) {
         // The second exchange finds the service gone. The handle is worthless from then on, so
         // there is no end in the trace, and the error becomes the library's code 4, held here as
         // 0x10004.
         f.Pass(Call::Transmit);
         f.Fail(Call::Transmit, static_cast<LONG>(scard::kNoService));
         c.ThreeCommands();
       },
       {"Begin", "Transmit", "Transmit!8010001D"},
       kCoded + 4},
  };
  for (const Case& c : cases) {
    FakePcsc fake;
    fake.AddReader(kReader);
    fake.InsertCard(kReader, kAtr, std::make_shared<FixedCard>(Bytes{0x90, 0x00}));
    OperationCard card(fake.env());
    card.SetReaderName(u"Generic Reader 00 00");
    // Differs from the 0 an operation ends with, which lets the trace show whose end it was.
    card.SetDisconnectDisposition(SCARD_RESET_CARD);
    card.Connect();
    // Drops the calls made by Connect, so that the records begin with the operation.
    fake.ClearCalls();
    std::uint32_t error = 0;
    try {
      c.run(fake, card);
    } catch (const CCodedException& e) {
      // The offset keeps small library numbers apart from the manager's codes, so one field can
      // hold either.
      error = kCoded + static_cast<std::uint32_t>(e.GetLibraryCode());
    } catch (const CSrvExceptionBase& e) {
      error = static_cast<std::uint32_t>(e.GetCode());
    }
    EXPECT_EQ(fake.TransactionTrace(), c.trace) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // Whatever path was taken, no begin may stay counted; a leftover would make the next operation
    // believe it is nested.
    EXPECT_EQ(card.TransactionCount(), 0u) << c.name;
  }
}

TEST_F(CardTest, AnOperationWhileNotConnectedReportsItFromItsFirstExchange) {
  OperationCard card(fake_.env());
  EXPECT_EQ(CodedErrorOf([&] { card.ThreeCommands(); }), 4);
  // Neither a begin nor a command reaches the manager, and the caller sees the same code 4 as from
  // a lone Transmit.
  EXPECT_TRUE(fake_.TransactionTrace().empty());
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
    // Disconnect clears what belongs to the connection, such as the ATR. The last answer stays
    // readable, so a script may disconnect first and look at the result later.
    EXPECT_TRUE(card.Atr().empty());
    EXPECT_EQ(card.Response(), (Bytes{0x90, 0x00}));
    EXPECT_EQ(card.StatusWord(), 0x9000);
    EXPECT_EQ(fake_.Last(Call::Disconnect).disposition, static_cast<DWORD>(SCARD_UNPOWER_CARD));
    // Connected again so that the destructor at the end of this block has a handle to close.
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
  // The explicit Status call offers the same buffer sizes as the one inside Connect.
  EXPECT_EQ(fake_.Last(Call::Status).nameRoom, 200u);
  EXPECT_EQ(fake_.Last(Call::Status).room, 36u);
}

TEST_F(CardTest, AcsCcidKeepsTheCardTypeForTheNextConnect) {
  // Card type 7 is sent as code 02 in the last byte of the selection command; the type's number
  // and the reader's code are different things.
  auto answers = std::make_shared<ScriptedCard>(std::vector<ScriptedCard::Step>{
      {{0xFF, 0xA4, 0x00, 0x00, 0x01, 0x02}, {0x90, 0x00}},
  });
  fake_.InsertCard(kCcid, kAtr, answers);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"ACS CCID USB Reader 00 00");
  card.AdjustReaderModeForACSReader(7);
  // Setting the type sends nothing yet: the selection is an ordinary card command and needs a
  // connection.
  EXPECT_EQ(fake_.Count(Call::Connect) + fake_.Count(Call::Transmit), 0u);
  card.Connect();
  EXPECT_TRUE(answers->Finished());
  // The selection is answered by a status word alone, so two bytes of room are enough.
  EXPECT_EQ(fake_.Last(Call::Transmit).room, 2u);
}

// The CCID firmware as pcsc-lite names its readers: the type waits for the
// connect as well, where an ACR38 firmware's control request would go
// nowhere.
TEST_F(CardTest, CcidFirmwareByItsDriverNamesKeepsTheCardTypeForTheNextConnect) {
  for (const std::string reader :
       {"ACS ACR38U-CCID 00 00", "ACS ACR 38U-CCID 00 00", "ACS ACR39U ICC Reader 00 00"}) {
    SCOPED_TRACE(reader);
    fake_.AddReader(reader);
    // Type 18 is sent as code 06. Finished() below proves that the connect sent it.
    auto answers = std::make_shared<ScriptedCard>(std::vector<ScriptedCard::Step>{
        {{0xFF, 0xA4, 0x00, 0x00, 0x01, 0x06}, {0x90, 0x00}},
    });
    fake_.InsertCard(reader, kAtr, answers);
    CPCSCCard card(fake_.env());
    // Widening the name byte by byte is enough because these names are ASCII.
    card.SetReaderName(std::u16string(reader.begin(), reader.end()));
    // The fake is shared by the rounds of this loop, so the count is compared with its earlier
    // value and not with zero.
    const std::size_t controls = fake_.Count(Call::Control);
    card.AdjustReaderModeForACSReader(18);
    EXPECT_FALSE(card.Connected());
    EXPECT_EQ(card.AcsCardType(), 18u);
    card.Connect();
    EXPECT_TRUE(answers->Finished());
    EXPECT_EQ(fake_.Count(Call::Control), controls);
  }
}

TEST_F(CardTest, AcsCcidSelectionRefusedKeepsTheCardConnected) {
  // The answer 63 00 refuses the selection. Connect then raises code 10, but the handle stays
  // open, so a script can go on with the card or disconnect on its own terms.
  fake_.InsertCard(kCcid, kAtr, std::make_shared<FixedCard>(Bytes{0x63, 0x00}));
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"ACS CCID USB Reader 00 00");
  card.AdjustReaderModeForACSReader(1);
  EXPECT_EQ(CodedErrorOf([&] { card.Connect(); }), 10);
  EXPECT_TRUE(card.Connected());
}

TEST_F(CardTest, AcsCcidSelectsNothingInDirectModeOrForTypesWithoutCode) {
  // Type 7 has a selection code, so the first row shows that direct mode alone suppresses it. The
  // other rows use shared mode with types that have no code.
  for (const auto& [type, share] :
       std::vector<std::pair<std::uint32_t, DWORD>>{{7, SCARD_SHARE_DIRECT},
                                                    {0, SCARD_SHARE_SHARED},
                                                    {22, SCARD_SHARE_SHARED},
                                                    {24, SCARD_SHARE_SHARED}}) {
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
  card.SetReaderName(u"ACS ACR38U 00 00");
  // The type travels as four bytes, lowest first, so 0x01020304 must appear as 04 03 02 01. No
  // card is inserted: the direct connection reaches the reader itself and asks for no protocol.
  card.AdjustReaderModeForACSReader(0x01020304);
  ASSERT_EQ(fake_.Count(Call::Connect), 1u);
  EXPECT_EQ(fake_.Last(Call::Connect).readers, std::vector<std::string>{kAcr38});
  EXPECT_EQ(fake_.Last(Call::Connect).share, static_cast<DWORD>(SCARD_SHARE_DIRECT));
  EXPECT_EQ(fake_.Last(Call::Connect).protocols, 0u);
  ASSERT_EQ(fake_.Count(Call::Control), 1u);
  EXPECT_EQ(fake_.Last(Call::Control).code, 0x4200080Cu);
  EXPECT_EQ(fake_.Last(Call::Control).bytes, (Bytes{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(fake_.Last(Call::Control).room, 265u);
  ASSERT_EQ(fake_.Count(Call::Disconnect), 1u);
  // The reader is released with a power-off, although the card's own disposition is to leave it.
  EXPECT_EQ(fake_.Last(Call::Disconnect).disposition, static_cast<DWORD>(SCARD_UNPOWER_CARD));
  EXPECT_FALSE(card.Connected());
  // Direct mode and its settings were borrowed for the one request; the caller's parameters are
  // back afterwards, here the defaults.
  EXPECT_EQ(card.ShareMode(), static_cast<DWORD>(SCARD_SHARE_SHARED));
  EXPECT_EQ(card.PreferredProtocols(), 3u);
  EXPECT_EQ(card.DisconnectDisposition(), static_cast<DWORD>(SCARD_LEAVE_CARD));
}

TEST_F(CardTest, FailedControlStillDisconnectsAndRestoresTheParameters) {
  // The failure comes after the direct connect, so there is a handle to close and a share mode to
  // put back before the error goes to the caller.
  fake_.Fail(Call::Control, SCARD_E_UNSUPPORTED_FEATURE);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"ACS ACR38U 00 00");
  card.SetShareMode(SCARD_SHARE_EXCLUSIVE);
  EXPECT_EQ(ErrorCodeOf([&] { card.AdjustReaderMode(); }),
            static_cast<std::uint32_t>(SCARD_E_UNSUPPORTED_FEATURE));
  // With no type chosen, the request carries type 0 as four zero bytes.
  EXPECT_EQ(fake_.Last(Call::Control).bytes, (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_FALSE(card.Connected());
  EXPECT_EQ(fake_.OpenCards(), 0);
  EXPECT_EQ(card.ShareMode(), static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));

  // This time the direct connect itself fails. No handle was opened, but the share mode must be
  // restored on this path too.
  fake_.Fail(Call::Connect, SCARD_E_READER_UNAVAILABLE);
  EXPECT_EQ(ErrorCodeOf([&] { card.AdjustReaderMode(); }),
            static_cast<std::uint32_t>(SCARD_E_READER_UNAVAILABLE));
  EXPECT_EQ(card.ShareMode(), static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
}

TEST_F(CardTest, NonAcsReadersIgnoreTheCardType) {
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.AdjustReaderModeForACSReader(7);
  EXPECT_EQ(fake_.Count(Call::Connect), 0u);
  // The type is not kept for such a reader, so a later rename to an ACS reader does not bring it
  // into play.
  EXPECT_EQ(card.AcsCardType(), 0u);
}

TEST_F(CardTest, RenamingWhileConnectedKeepsTheConnection) {
  fake_.InsertCard(kReader, kAtr);
  fake_.InsertCard(kAcr38, kAtr);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  // The new name counts at once for the reader's class, while the open handle still belongs to the
  // old reader. The next Connect is what moves the card object over.
  card.SetReaderName(u"ACS ACR38U 00 00");
  EXPECT_TRUE(card.Connected());
  EXPECT_EQ(card.Class().family, ReaderFamily::ACS);
  card.Connect();
  EXPECT_EQ(fake_.Last(Call::Connect).readers, std::vector<std::string>{kAcr38});
}

// pcsc-lite refuses a disposition it does not know and keeps the handle;
// left so, an exclusive share or an open transaction locks every other
// application out until the service restarts.
TEST_F(CardTest, ARefusedDispositionStillClosesTheHandleAndIsReported) {
  fake_.InsertCard(kReader, kAtr);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.SetShareMode(SCARD_SHARE_EXCLUSIVE);
  card.Connect();
  card.BeginTransaction();
  // A value PC/SC does not define; the manager refuses it with 0x80100011, the code for an invalid
  // value.
  card.SetDisconnectDisposition(9);
  EXPECT_EQ(ErrorCodeOf([&] { card.Disconnect(); }), 0x80100011u);
  EXPECT_FALSE(card.Connected());
  EXPECT_EQ(card.TransactionCount(), 0u);
  EXPECT_EQ(fake_.OpenCards(), 0);
  const std::vector<CallRecord> disconnects = fake_.Records(Call::Disconnect);
  // The refused attempt with 9 is followed by a second one on the same handle with "leave card",
  // which the manager accepts. The caller still gets the first error, although the handle is
  // closed.
  ASSERT_EQ(disconnects.size(), 2u);
  EXPECT_EQ(disconnects[0].disposition, 9u);
  EXPECT_EQ(disconnects[1].disposition, static_cast<DWORD>(SCARD_LEAVE_CARD));
  EXPECT_EQ(disconnects[1].card, disconnects[0].card);

  // A connect replaces the connection whatever its disconnect answers.
  card.Connect();
  // The disposition is still 9, so the disconnect inside this connect is refused at first as well.
  // It must not stop the new connection or be reported, and the old handle must not stay open
  // beside the new one.
  card.Connect();
  EXPECT_TRUE(card.Connected());
  EXPECT_EQ(fake_.OpenCards(), 1);
}

TEST_F(CardTest, DestructionClosesTheHandleSilentlyWhateverTheDisposition) {
  fake_.InsertCard(kReader, kAtr);
  {
    CPCSCCard card(fake_.env());
    card.SetReaderName(u"Generic Reader 00 00");
    card.Connect();
    // The destructor meets the same refusal. It has to close the handle without raising, since an
    // exception leaving a destructor would end the program.
    card.SetDisconnectDisposition(9);
  }
  EXPECT_EQ(fake_.OpenCards(), 0);
  EXPECT_EQ(fake_.OpenContexts(), 0);
}

TEST_F(CardTest, StatusHasRoomForTheLongestAtr) {
  // An ATR has at most 33 bytes, which fits the 36 offered to Status.
  Bytes longest(33, 0x3B);
  fake_.InsertCard(kReader, longest);
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  EXPECT_EQ(card.Atr(), longest);
  EXPECT_EQ(card.Status().protocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
}

TEST_F(CardTest, AReaderNameWithANulIsRefusedBeforeAnyCall) {
  fake_.InsertCard(kReader, kAtr);
  CPCSCCard card(fake_.env());
  // The length is given because building from the literal alone would stop at the NUL: 20
  // characters of the name, the NUL and "B" make 22. Passed on as a C string it would shrink to
  // the name of a reader that exists and holds a card, and the wrong name would connect.
  card.SetReaderName(std::u16string(u"Generic Reader 00 00\0B", 22));
  EXPECT_EQ(CodedErrorOf([&] { card.Connect(); }), 0);
  EXPECT_EQ(fake_.Count(Call::Connect), 0u);
  EXPECT_FALSE(card.Connected());
}

TEST_F(CardTest, AfterAServiceRestartTheCardMustBeConnectedAgain) {
  fake_.InsertCard(kReader, kAtr, std::make_shared<FixedCard>(Bytes{0x90, 0x00}));
  CPCSCCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  // Leaves a transaction open across the restart; the count has to be forgotten together with the
  // handle.
  card.BeginTransaction();
  fake_.Restart();
  // The handle died with the service: the call says the card is not
  // connected, and so does every call after it, without asking the service.
  EXPECT_EQ(CodedErrorOf([&] { card.Transmit(Bytes{0x00, 0x84, 0x00, 0x00, 0x08}, 10); }), 4);
  EXPECT_FALSE(card.Connected());
  EXPECT_EQ(card.TransactionCount(), 0u);
  EXPECT_TRUE(card.Response().empty());
  // Counted after the first failure, which did reach the manager. An unchanged count after the
  // second call shows that the card now answers by itself.
  const std::size_t transmits = fake_.Count(Call::Transmit);
  EXPECT_EQ(CodedErrorOf([&] { card.Transmit(Bytes{0x00, 0x84, 0x00, 0x00, 0x08}, 10); }), 4);
  EXPECT_EQ(fake_.Count(Call::Transmit), transmits);

  // Connecting again makes a new context for the dead one and goes on.
  card.Connect();
  card.Transmit(Bytes{0x00, 0x84, 0x00, 0x00, 0x08}, 10);
  EXPECT_EQ(card.StatusWord(), 0x9000);
  // The context that died with the service is not counted, so 1 means the new one alone is open.
  EXPECT_EQ(fake_.OpenContexts(), 1);
}

TEST_F(CardTest, EveryHandleCallForgetsAHandleThatDiedWithTheService) {
  fake_.InsertCard(kReader, kAtr);
  const std::pair<const char*, std::function<void(CPCSCCard&)>> calls[] = {
      {"Status", [](CPCSCCard& c) { c.Status(); }},
      {"Control", [](CPCSCCard& c) { c.Control(1, nullptr, 0, 2); }},
      {"BeginTransaction", [](CPCSCCard& c) { c.BeginTransaction(); }},
      {"EndTransaction", [](CPCSCCard& c) { c.EndTransaction(); }},
  };
  for (const auto& [name, call] : calls) {
    CPCSCCard card(fake_.env());
    card.SetReaderName(u"Generic Reader 00 00");
    card.Connect();
    // Without a begin, EndTransaction would be refused with code 5 before it reached the manager,
    // and the dead handle would go unnoticed.
    card.BeginTransaction();
    // The fake reports the dead handle as invalid this time and not with its default code. Both
    // have to be understood as "not connected".
    fake_.Restart(static_cast<LONG>(scard::kInvalidHandle));
    EXPECT_EQ(CodedErrorOf([&] { call(card); }), 4) << name;
    EXPECT_FALSE(card.Connected()) << name;
  }
}

// A family that wraps its commands, as secure messaging does: it overrides
// the wire exchange only, and Transmit's callers see plain APDUs.
class WrappingCard : public CPCSCCard {
 public:
  using CPCSCCard::CPCSCCard;
  std::vector<Bytes> plain;

 protected:
  Bytes Exchange(const std::uint8_t* command, std::size_t length,
                 std::uint32_t maxResponse) override {
    plain.emplace_back(command, command + length);
    // The wrapped command differs in its first byte, 0C for 00, and keeps the rest: 00 B0 00 00 02
    // goes out as 0C B0 00 00 02.
    Bytes wrapped{0x0C};
    wrapped.insert(wrapped.end(), command + 1, command + length);
    // The qualified name reaches the base class; a plain call would come back to this override
    // without end. The two extra bytes make room for the envelope, so a caller asking for 4 needs
    // 6 on the wire.
    Bytes response = CPCSCCard::Exchange(wrapped.data(), wrapped.size(), maxResponse + 2);
    return Bytes(response.begin() + 2, response.end());  // drops the envelope
  }
};

// A row applies when the status word under its mask equals its value, and the first such row
// decides. No code means success. The last row has a zero mask and matches whatever is left, so it
// has to stay at the end: placed first, it would turn 9000 into error 10.
constexpr StatusWordRow kFamilyRows[] = {
    {0x9000, 0xFFFF, std::nullopt},
    {0x6982, 0xFFFF, 14},
    {0x0000, 0x0000, 10},
};
// Gives the error the family's own source name, so the host can tell which component refused.
void RaiseFamily(std::int32_t code, std::uint16_t) {
  throw CCodedException(code, u"PCSCCard_Family");
}

TEST_F(CardTest, AFamilyWrapsCommandsAtTheExchangeAndReadsStatusWordsByItsTable) {
  // The script sees the wire form. Its first answer, 87 01 AB CD 90 00, loses two bytes in
  // Exchange, and the caller gets AB CD 90 00.
  auto answers = std::make_shared<ScriptedCard>(std::vector<ScriptedCard::Step>{
      {{0x0C, 0xB0, 0x00, 0x00, 0x02}, {0x87, 0x01, 0xAB, 0xCD, 0x90, 0x00}},
      {{0x0C, 0xD6, 0x00, 0x00, 0x01, 0x55}, {0x87, 0x01, 0x69, 0x82}},
  });
  fake_.InsertCard(kReader, kAtr, answers);
  WrappingCard card(fake_.env());
  card.SetReaderName(u"Generic Reader 00 00");
  card.Connect();
  card.Transmit(Bytes{0x00, 0xB0, 0x00, 0x00, 0x02}, 4);
  EXPECT_EQ(card.Response(), (Bytes{0xAB, 0xCD, 0x90, 0x00}));
  EXPECT_EQ(card.StatusWord(), 0x9000);
  EXPECT_EQ(fake_.Last(Call::Transmit).room, 6u);

  const StatusWordMap map{kFamilyRows, RaiseFamily};
  try {
    // Command sends like Transmit and then judges the status word by the map: 69 82 remains after
    // unwrapping and the table turns it into error 14.
    card.Command(Bytes{0x00, 0xD6, 0x00, 0x00, 0x01, 0x55}, 2, map);
    ADD_FAILURE() << "a refused write raised nothing";
  } catch (const CCodedException& e) {
    EXPECT_EQ(e.GetLibraryCode(), 14);
    EXPECT_EQ(e.GetSource(), u"PCSCCard_Family");
  }
  // The answer is stored before the table is consulted, so the exception does not wipe it.
  EXPECT_EQ(card.StatusWord(), 0x6982) << "the host still sees the failing answer";
  EXPECT_EQ(card.plain.back(), (Bytes{0x00, 0xD6, 0x00, 0x00, 0x01, 0x55}));
  EXPECT_TRUE(answers->Finished());
}

}  // namespace
}  // namespace pcsc1c
