#include "cards/memory/memory_card.h"

#include <gtest/gtest.h>

#include "cards/memory/sle4428_card.h"
#include "cards/memory/sle4442_card.h"
#include "memory/memory_card_fixture.h"
#include "pcsc/reader_commands.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FakePcsc;
using testing::FakeVendor;
using testing::FromHex;
using testing::kAcr122;
using testing::kAcr38;
using testing::kAcsCcid;
using testing::kAtr4428;
using testing::kAtr4442;
using testing::kGeneric;
using testing::kOmnikey;
using testing::kScm;
using testing::Raised;
using testing::S;
using testing::ToHex;
using testing::U16;

using MemoryCardTest = testing::MemoryCardOnFake<CPCSCCard_Memory>;

// The family check has to come before any PC/SC call: for a refused reader the Connect count stays
// 0 although a card lies in it, and the object ends up unconnected.
TEST_F(MemoryCardTest, OnlyReadersWithKnownMemoryCardCommandsAreAccepted) {
  const struct {
    std::string reader;
    std::string outcome;
  } cases[] = {
      {kAcr38, "nothing"},
      {"acs acr38u-n1 0", "nothing"},
      {kAcsCcid, "nothing"},
      {kOmnikey, "nothing"},
      {kScm, "nothing"},
      // An ACS reader, but of another model.
      {kAcr122, "coded 7 from PCSCCard_Memory"},
      {kGeneric, "coded 7 from PCSCCard_Memory"},
  };
  for (const auto& c : cases) {
    // This name is not among the six the fixture registers, so it is added here. It differs from
    // the usual names in letter case and model suffix, and must still be accepted.
    if (c.reader == "acs acr38u-n1 0") fake_.AddReader(c.reader);
    // The previous row may have left a connection open. It is closed before the reader name
    // changes, and before ClearCalls, so that its calls are not counted for this row.
    card_.Disconnect();
    fake_.InsertCard(c.reader, kAtr4442);
    card_.SetReaderName(U16(c.reader));
    fake_.ClearCalls();
    EXPECT_EQ(Raised([&] { card_.Connect(); }), c.outcome) << c.reader;
    if (c.outcome != "nothing") {
      EXPECT_EQ(fake_.Count(Call::Connect), 0u) << c.reader;
      EXPECT_FALSE(card_.Connected());
    }
  }
}

TEST_F(MemoryCardTest, EmptyReaderNameIsRefusedAsAReaderOfNoFamily) {
  // No reader name has been set, so the refusal comes from the empty name itself, with the same
  // code as for a reader of an unsupported model.
  EXPECT_EQ(Raised([&] { card_.Connect(); }), "coded 7 from PCSCCard_Memory");
}

// A library that cannot be loaded, or lacks an entry point the cards never
// call, leaves its family without it; the other families keep working.
TEST(MemoryCardLibraries, AMissingOrIncompleteLibraryRefusesOnlyItsFamily) {
  FakePcsc fake;
  FakeVendor vendor(fake);
  for (const auto* r : {&kAcr38, &kOmnikey, &kScm}) fake.AddReader(*r);
  for (const auto* r : {&kAcr38, &kOmnikey, &kScm}) fake.InsertCard(*r, kAtr4442);
  struct Case {
    const char* name;
    MemoryCardLibraries libraries;
    std::string omnikey, scm;
  } cases[] = {
      {"none", {}, "coded 8 from PCSCCard_Memory", "coded 8 from PCSCCard_Memory"},
      {"OMNIKEY without SCardI2CWriteData",
       {vendor.Omnikey("SCardI2CWriteData"), vendor.Scm()},
       "coded 8 from PCSCCard_Memory",
       "nothing"},
      {"SCM without MCardGetAttrib",
       {vendor.Omnikey(), vendor.Scm("MCardGetAttrib")},
       "nothing",
       "coded 8 from PCSCCard_Memory"},
  };
  // The loop variable is not const because the libraries are moved out of the row, which can
  // therefore serve one card object only.
  for (Case& c : cases) {
    CPCSCCard_Memory card(fake.env(), std::move(c.libraries));
    // One object goes through the three readers in turn, so a refused connect must not spoil the
    // next one. The ACR38 comes last and needs no vendor library: it connects in every row, even
    // in the one with no libraries.
    card.SetReaderName(U16(kOmnikey));
    EXPECT_EQ(Raised([&] { card.Connect(); }), c.omnikey) << c.name;
    card.SetReaderName(U16(kScm));
    EXPECT_EQ(Raised([&] { card.Connect(); }), c.scm) << c.name;
    card.SetReaderName(U16(kAcr38));
    EXPECT_EQ(Raised([&] { card.Connect(); }), "nothing") << c.name;
  }
}

TEST_F(MemoryCardTest, ScmConnectGoesThroughTheLibraryAndItsHandle) {
  fake_.InsertCard(kScm, kAtr4428);
  card_.SetReaderName(U16(kScm));
  card_.Connect();
  // With no type known yet the card connects with mode 1 and type 0, leaving the search to the
  // library, and then asks by attribute what was found.
  EXPECT_EQ(vendor_.calls,
            (std::vector<std::string>{"MCardInitialize " + kScm, "MCardConnect mode 1 type 0",
                                      "MCardGetAttrib 0 1"}));
  // The library works in the card object's own PC/SC context, so a handle it returns can be used
  // for the object's direct PC/SC calls.
  EXPECT_EQ(vendor_.scardContext, card_.context());
  ASSERT_TRUE(card_.Connected());
  EXPECT_EQ(vendor_.handles, std::vector<SCARDHANDLE>{card_.handle()});
  // The ATR is read through the library's handle, with room for 36 bytes.
  const auto status = fake_.Last(Call::Status);
  EXPECT_EQ(status.card, card_.handle());
  EXPECT_EQ(status.room, 36u);
  EXPECT_EQ(status.nameRoom, 200u);
  EXPECT_EQ(ToHex(card_.Atr()), ToHex(kAtr4428));
  // The library told the type: SLE4442 (6), not what the ATR would say.
  EXPECT_EQ(card_.GetMemoryCardType(), MemoryCardType::SLE4442);
  // The transactions and status calls run on that handle too.
  card_.BeginTransaction();
  EXPECT_EQ(fake_.Last(Call::BeginTransaction).card, card_.handle());
  card_.EndTransaction();

  vendor_.calls.clear();
  // SCARD_UNPOWER_CARD is 2, the number expected in the MCardDisconnect call below.
  card_.SetDisconnectDisposition(SCARD_UNPOWER_CARD);
  const std::size_t disconnects = fake_.Count(Call::Disconnect);
  card_.Disconnect();
  // The card is closed before the library context it was opened in. 0x5C00 prints as 23552, the
  // form used in the failure table further down.
  EXPECT_EQ(vendor_.calls, (std::vector<std::string>{"MCardDisconnect 2",
                                                     "MCardShutdown " + std::to_string(0x5C00)}));
  // Only the library closed the card: the handle was not closed twice.
  EXPECT_EQ(fake_.Count(Call::Disconnect), disconnects + 1);
  EXPECT_EQ(fake_.OpenCards(), 0);
  EXPECT_EQ(vendor_.openScmContexts, 0);
  EXPECT_FALSE(card_.Connected());
  // The reported type outlives the connection and is handed over again.
  EXPECT_EQ(card_.GetMemoryCardType(), MemoryCardType::SLE4442);
  vendor_.calls.clear();
  card_.Connect();
  // Entry 0 is MCardInitialize, so the connect is entry 1. The type 6 learnt the first time is now
  // stated, which turns the mode from 1 to 0.
  EXPECT_EQ(vendor_.calls.at(1), "MCardConnect mode 0 type 6");
}

TEST_F(MemoryCardTest, ScmTypeUnknownToTheLibraryLetsItFindTheTypeNextTime) {
  // This variant brings its own type, 3, so its first connect already names a type. When the
  // attribute query then gets no answer the preset is dropped, not kept as a guess, and the second
  // connect goes back to mode 1 with type 0.
  CPCSCCard_SLE4428 card(fake_.env(), vendor_.Libraries());
  fake_.InsertCard(kScm, kAtr4428);
  card.SetReaderName(U16(kScm));
  // Preset before any connection: the SLE4428 type.
  EXPECT_EQ(card.GetMemoryCardType(), MemoryCardType::SLE4428);
  vendor_.scmAttribAnswers = false;
  card.Connect();
  EXPECT_EQ(vendor_.calls.at(1), "MCardConnect mode 0 type 3");
  EXPECT_EQ(card.GetMemoryCardType(), MemoryCardType::NotRecognised);
  vendor_.calls.clear();
  card.Connect();
  // The connect closed the first connection before opening the second.
  EXPECT_EQ(vendor_.calls.at(0), "MCardDisconnect 0");
  EXPECT_EQ(vendor_.calls.at(1), "MCardShutdown " + std::to_string(0x5C00));
  // Entries 0 and 1 close the old connection and entry 2 opens the library again, which makes the
  // new connect entry 3.
  EXPECT_EQ(vendor_.calls.at(3), "MCardConnect mode 1 type 0");
  EXPECT_EQ(vendor_.openScmContexts, 1);
}

TEST_F(MemoryCardTest, ScmConnectFailuresLeaveNothingOpen) {
  fake_.InsertCard(kScm, kAtr4442);
  card_.SetReaderName(U16(kScm));
  // The rows move the failure along the connect sequence, and the expected calls show the
  // unwinding: what was opened is closed again, newest first. A refused initialize leaves nothing
  // to close, a refused connect needs the shutdown alone, and a refused status call needs both.
  // Codes beginning 8010 surface as PC/SC errors even when the library returned them, those
  // beginning A010 as SCMMCard errors.
  const struct {
    const char* name;
    // Kept as a callable so that a failure is armed when its own row runs; arming them together
    // would make the rows disturb one another.
    std::function<void()> arrange;
    std::string outcome;
    std::vector<std::string> calls;
  } cases[] = {
      {"initialize refused",
       [&] { vendor_.Fail("MCardInitialize", 0xA0100804); },
       "SCMMCard A0100804",
       {"MCardInitialize " + kScm}},
      {"no card",
       [&] { vendor_.Fail("MCardConnect", 0xA0100886); },
       "SCMMCard A0100886",
       {"MCardInitialize " + kScm, "MCardConnect mode 1 type 0", "MCardShutdown 23552"}},
      {"PC/SC failure passed through",
       [&] { vendor_.Fail("MCardConnect", 0x80100069); },
       "PC/SC 80100069",
       {"MCardInitialize " + kScm, "MCardConnect mode 1 type 0", "MCardShutdown 23552"}},
      {"status refused",
       [&] { fake_.Fail(Call::Status, static_cast<LONG>(0x80100069)); },
       "PC/SC 80100069",
       {"MCardInitialize " + kScm, "MCardConnect mode 1 type 0", "MCardDisconnect 0",
        "MCardShutdown 23552"}},
  };
  for (const auto& c : cases) {
    vendor_.calls.clear();
    c.arrange();
    EXPECT_EQ(Raised([&] { card_.Connect(); }), c.outcome) << c.name;
    EXPECT_EQ(vendor_.calls, c.calls) << c.name;
    EXPECT_FALSE(card_.Connected()) << c.name;
    EXPECT_EQ(fake_.OpenCards(), 0) << c.name;
    EXPECT_EQ(vendor_.openScmContexts, 0) << c.name;
  }
  // The armed failures are used up and the object keeps no trace of them, so the same object
  // connects normally now.
  card_.Connect();
  EXPECT_TRUE(card_.Connected());
}

TEST_F(MemoryCardTest, MemoryCardTypeFollowsTheOmnikeyAtr) {
  // The whole ATR must match: with one byte more or one byte less the type is NotRecognised,
  // although the start agrees.
  const struct {
    std::string reader;
    std::string atr;
    MemoryCardType type;
  } cases[] = {
      {kOmnikey, "3B 04 92 23 10 91", MemoryCardType::SLE4428},
      {kOmnikey, "3B 04 A2 13 10 91", MemoryCardType::SLE4442},
      {kOmnikey, "3B 04 49 32 43 2E", MemoryCardType::I2C},
      {kOmnikey, "3B 04 92 23 10 91 00", MemoryCardType::NotRecognised},
      {kOmnikey, "3B 04 92 23 10", MemoryCardType::NotRecognised},
      // ACS readers do not tell.
      {kAcr38, "3B 04 A2 13 10 91", MemoryCardType::NotRecognised},
      {kAcsCcid, "3B 04 92 23 10 91", MemoryCardType::NotRecognised},
  };
  EXPECT_EQ(card_.GetMemoryCardType(), MemoryCardType::NotRecognised);
  for (const auto& c : cases) {
    // The same card object is used for every row, so a type left over from the row before would
    // show: I2C from the third row must not survive into the fourth.
    ConnectTo(c.reader, {}, FromHex(c.atr));
    EXPECT_EQ(card_.GetMemoryCardType(), c.type) << c.reader << " " << c.atr;
  }
  ConnectTo(kOmnikey, {}, kAtr4442);
  // Here the type comes from the ATR of the current connection and goes with it, unlike the type
  // reported by the SCM library, which outlives the connection.
  card_.Disconnect();
  EXPECT_EQ(card_.GetMemoryCardType(), MemoryCardType::NotRecognised);
}

TEST_F(MemoryCardTest, PresetTypesShowOnScmReadersBeforeAnyConnect) {
  // The preset is there from construction but shows only once the name points to an SCM reader.
  // The base class has no preset and stays NotRecognised under the same name.
  CPCSCCard_SLE4442 sle4442(fake_.env(), vendor_.Libraries());
  CPCSCCard_SLE4428 sle4428(fake_.env(), vendor_.Libraries());
  // The list type is spelled out because the two pointers have different types and the loop could
  // not deduce a common one.
  for (CPCSCCard_Memory* card : std::initializer_list<CPCSCCard_Memory*>{&sle4442, &sle4428}) {
    EXPECT_EQ(card->GetMemoryCardType(), MemoryCardType::NotRecognised);
    card->SetReaderName(U16(kScm));
  }
  EXPECT_EQ(sle4442.GetMemoryCardType(), MemoryCardType::SLE4442);
  EXPECT_EQ(sle4428.GetMemoryCardType(), MemoryCardType::SLE4428);
  card_.SetReaderName(U16(kScm));
  EXPECT_EQ(card_.GetMemoryCardType(), MemoryCardType::NotRecognised);
}

TEST_F(MemoryCardTest, DisconnectWithoutAConnectionDoesNothing) {
  // The SCM name is the telling case, since a real disconnect there would go through the library:
  // neither the library nor PC/SC may be called.
  card_.SetReaderName(U16(kScm));
  EXPECT_EQ(Raised([&] { card_.Disconnect(); }), "nothing");
  EXPECT_TRUE(vendor_.calls.empty());
  EXPECT_EQ(fake_.Count(Call::Disconnect), 0u);
}

TEST_F(MemoryCardTest, DestroyingAConnectedScmCardClosesItThroughTheLibrary) {
  {
    CPCSCCard_SLE4442 card(fake_.env(), vendor_.Libraries());
    fake_.InsertCard(kScm, kAtr4442);
    card.SetReaderName(U16(kScm));
    card.Connect();
    vendor_.calls.clear();
  }
  EXPECT_EQ(vendor_.calls.at(0), "MCardDisconnect 0");
  EXPECT_EQ(fake_.OpenCards(), 0);
  EXPECT_EQ(vendor_.openScmContexts, 0);
}

// The card type of each family reaches the ACR38 firmware as a control
// request on a direct connection, and the CCID firmware as a selection sent
// by the next connect.
TEST_F(MemoryCardTest, AdjustReaderModeSwitchesAcsReadersToTheCardType) {
  CPCSCCard_SLE4442 sle4442(fake_.env(), vendor_.Libraries());
  CPCSCCard_SLE4428 sle4428(fake_.env(), vendor_.Libraries());
  // Each row holds the bytes of the control request and the selection command for one card class.
  // The base class has no card type: the ACR38 still gets a request, with type 0, while the CCID
  // reader gets no selection.
  const struct {
    CPCSCCard* card;
    std::string control, selection;
  } cases[] = {
      {&sle4442, "12000000", "FFA4000001 06"},
      {&sle4428, "10000000", "FFA4000001 05"},
      {&card_, "00000000", ""},
  };
  fake_.InsertCard(kAcr38, kAtr4442);
  for (const auto& c : cases) {
    fake_.ClearCalls();
    c.card->SetReaderName(U16(kAcr38));
    c.card->AdjustReaderMode();
    const auto control = fake_.Last(Call::Control);
    EXPECT_EQ(control.code, kAcsControlCode);
    EXPECT_EQ(ToHex(control.bytes), c.control);
    EXPECT_EQ(fake_.Last(Call::Connect).share, static_cast<DWORD>(SCARD_SHARE_DIRECT));
    // The direct connection serves the control request alone and must not stay behind as a card
    // connection.
    EXPECT_FALSE(c.card->Connected());

    fake_.ClearCalls();
    c.card->SetReaderName(U16(kAcsCcid));
    c.card->AdjustReaderMode();
    // On the CCID reader adjusting sends nothing yet; the selection is held back until the connect
    // below.
    EXPECT_EQ(fake_.Count(Call::Transmit) + fake_.Count(Call::Control), 0u);
    auto selected = std::make_shared<testing::ScriptedCard>(
        c.selection.empty() ? std::vector<testing::ScriptedCard::Step>{}
                            : std::vector<testing::ScriptedCard::Step>{S(c.selection, "9000")});
    fake_.InsertCard(kAcsCcid, kAtr4442, selected);
    c.card->Connect();
    EXPECT_TRUE(selected->Finished()) << c.control;
    EXPECT_EQ(fake_.Count(Call::Transmit), c.selection.empty() ? 0u : 1u);
  }
}

// The SCM library counts the bytes it moved: fewer or more than asked is no
// read or write at all, neither zeros passed off as card data nor a write
// that did not happen reported done.
template <class Card, class Address>
void ExpectMiscountedScmTransfersRefused(const Bytes& atr, const char* pin, const char* source,
                                         Address address, std::uint32_t length) {
  FakePcsc fake;
  fake.AddReader(kScm);
  fake.InsertCard(kScm, atr);
  FakeVendor vendor(fake);
  // Each cell holds the low byte of its own address, so a correct read equals Ramp(address,
  // length). From address 500 the first byte is F4, as 500 - 256 = 244.
  for (unsigned i = 0; i < vendor.memory.size(); ++i) {
    vendor.memory[i] = static_cast<std::uint8_t>(i);
  }
  Card card(fake.env(), vendor.Libraries());
  card.SetReaderName(U16(kScm));
  card.Connect();
  card.PresentPIN(FromHex(pin));
  const std::string unexpected = std::string("coded 10 from ") + source;
  // For a length of 16 the false counts are 0, 15 and 17; for 300 they are 0, 299 and 301.
  for (const std::uint32_t done : {0u, length - 1, length + 1}) {
    // The false count holds for one transfer, so it is set anew in each round, and the read after
    // the loop gets the true count and succeeds.
    vendor.scmDone = done;
    EXPECT_EQ(Raised([&] { card.Read(address, length); }), unexpected) << source << " " << done;
    EXPECT_TRUE(card.Response().empty()) << source << " " << done;
  }
  card.Read(address, length);
  EXPECT_EQ(ToHex(card.Response()), testing::Ramp(address, length)) << source;
  for (const std::uint32_t done : {0u, length - 1, length + 1}) {
    vendor.scmDone = done;
    EXPECT_EQ(Raised([&] { card.Write(address, Bytes(length, 0x77)); }), unexpected)
        << source << " " << done;
  }
  // The refused writes carried 0x77 and this one carries 0x66, so the byte checked below cannot be
  // left over from them.
  card.Write(address, Bytes(length, 0x66));
  EXPECT_EQ(vendor.memory[address + length - 1], 0x66) << source;
}

TEST(ScmTransfers, ACountOtherThanTheOneAskedForIsAnUnexpectedAnswer) {
  ExpectMiscountedScmTransfersRefused<CPCSCCard_SLE4442>(kAtr4442, "A1B2C3", "PCSCCard_SLE4442",
                                                         std::uint8_t{0x20}, 16);
  // The wider address type is needed here: the transfer covers addresses 500 to 799, and neither
  // its start nor its length of 300 fits in one byte.
  ExpectMiscountedScmTransfersRefused<CPCSCCard_SLE4428>(kAtr4428, "1234", "PCSCCard_SLE4428",
                                                         std::uint32_t{500}, 300);
}

}  // namespace
}  // namespace pcsc1c
