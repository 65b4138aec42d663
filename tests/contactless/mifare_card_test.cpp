/*
 * Runs CPCSCCard_Mifare on a fake PC/SC layer and compares its command bytes, transactions,
 * remembered state and raised errors with fixed expectations. A typical test lists command and
 * answer steps in exchange order, connects the fixture's card object to them, then loads a key,
 * authenticates a sector and works on blocks. Authenticate records the open sector and key that
 * later block calls depend on, and a new Connect clears that record. Errors are compared as the
 * short text Raised returns, and Finished shows that no scripted step was left unsent.
 */
#include "cards/contactless/mifare_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <new>

#include "card_script.h"
#include "cards/contactless/card_typing.h"
#include "raised.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FakePcsc;
using testing::FromHex;
using testing::kAcr122;
using testing::kAcr128;
using testing::kAtr1K;
using testing::kAtr4K;
using testing::kAtrUltralight;
using testing::kGeneric;
using testing::kOmnikey;
using testing::kScm;
using testing::PulledCard;
using testing::Raised;
using testing::Ramp;
using testing::S;
using testing::ScriptedCard;
using testing::ToHex;
using testing::U16;

// Hex text rather than bytes, because the same six-byte key is spliced into expected commands and
// passed through FromHex to LoadKey.
constexpr char kKey[] = "A0A1A2A3A4A5";
constexpr char kOk[] = "9000";

// One card object serves the whole test, so a second Connect in the same test also exercises what
// the object carries over from the first.
class MifareCardTest : public testing::CardOnFake<CPCSCCard_Mifare> {
 protected:
  // Each call replaces script_, so a later script_->Finished() speaks only for the newest script.
  // The returned reference is always card_, so an older reference still works after reconnecting.
  CPCSCCard_Mifare& Connect(const std::string& reader, std::vector<ScriptedCard::Step> steps,
                            const Bytes& atr = kAtr1K) {
    return ConnectTo(reader, std::move(steps), atr);
  }
};

TEST_F(MifareCardTest, ConnectAcceptsOnlyContactlessReadersAndClassicCards) {
  fake_.InsertCard(kGeneric, kAtr1K);
  card_.SetReaderName(U16(kGeneric));
  EXPECT_EQ(Raised([&] { card_.Connect(); }), "coded 7 from PCSCCard_Mifare");
  // The refusal has to come from the reader's name alone: no connection may be attempted on an
  // unsupported reader.
  EXPECT_EQ(fake_.Count(Call::Connect), 0u);

  fake_.InsertCard(kAcr128, kAtrUltralight);
  card_.SetReaderName(U16(kAcr128));
  EXPECT_EQ(Raised([&] { card_.Connect(); }), "coded 18 from PCSCCard_Mifare");
  EXPECT_FALSE(card_.Connected());
  // A card refused for its type must not leave a handle open behind the exception.
  EXPECT_EQ(fake_.OpenCards(), 0);

  // The Ultralight ATR is still in the reader. The override wins over it, so the same card now
  // connects as a 4K with 40 sectors.
  card_.OverrideCardType(kCardTypeMifare4K);
  card_.Connect();
  EXPECT_EQ(card_.GetSectorCount(), 40);
  card_.OverrideCardType(0);
  fake_.InsertCard(kAcr128, kAtr4K);
  card_.Connect();
  // A 4K card has 256 blocks. Taking away 40 trailers and block 0 leaves 215 data blocks.
  EXPECT_EQ(card_.GetDataBlockCount(), 215);
  EXPECT_EQ(card_.AuthenticatedSector(), kNoSector);
}

// Each family's key slots and value commands, byte for byte: a key loaded,
// sector 1 opened with it, a block read, and block 5 incremented and
// decremented by 0x01020304.
struct FamilyCase {
  // Points at one of the shared reader constants. DriverNamesGetTheirFirmwaresCommands selects
  // cases by comparing this pointer, not the text, so a pointer to a copy of the name would match
  // nothing.
  const std::string* reader;
  // With true, LoadKey itself sends the key. With false it only caches the key and Authenticate
  // sends it. Either way the load command comes just before the authentication, so one step list
  // fits both.
  bool keyInReader;
  std::uint8_t keyType;
  // For a key kept in an ACS or OMNIKEY reader the slot is twice this number, plus one for key
  // type 61. Number 2 with type 60 gives slot 04, and number 5 with type 61 gives 0B.
  std::uint8_t keyNumber;
  std::vector<ScriptedCard::Step> steps;
};

// The families differ in the value commands too. ACS readers take D7 with an operation byte, 01 or
// 02, and the amount high byte first. OMNIKEY uses D4 and D8 with the low byte first. SCM wraps C1
// or C0, the block, a length and the low-byte-first amount in F0.
std::vector<FamilyCase> FamilyCases() {
  // A std::string is needed here because a string literal and a char array cannot be joined with
  // +.
  const std::string key = kKey;
  return {
      // The ACR122 keeps no keys: the cached one goes to its volatile slot 0.
      {&kAcr122,
       false,
       0x61,
       3,
       {S("FF 82 00 00 06" + key, kOk), S("FF 88 00 04 61 00", kOk),
        S("FF B0 00 04 10", Ramp(0) + kOk), S("FF D7 00 05 05 01 01 02 03 04", kOk),
        S("FF D7 00 05 05 02 01 02 03 04", kOk)}},
      {&kAcr128,
       true,
       0x60,
       2,
       {S("FF 82 20 04 06" + key, kOk), S("FF 88 00 04 60 04", kOk),
        S("FF B0 00 04 10", Ramp(0) + kOk), S("FF D7 00 05 05 01 01 02 03 04", kOk),
        S("FF D7 00 05 05 02 01 02 03 04", kOk)}},
      // Other ACS readers authenticate a cached key from slot 20.
      {&kAcr128,
       false,
       0x61,
       15,
       {S("FF 82 00 20 06" + key, kOk), S("FF 88 00 04 61 20", kOk),
        S("FF B0 00 04 10", Ramp(0) + kOk), S("FF D7 00 05 05 01 01 02 03 04", kOk),
        S("FF D7 00 05 05 02 01 02 03 04", kOk)}},
      {&kOmnikey,
       true,
       0x61,
       5,
       {S("FF 82 20 0B 06" + key, kOk), S("FF 88 00 04 61 0B", kOk),
        S("FF B0 00 04 10", Ramp(0) + kOk), S("FF D4 00 05 04 04 03 02 01", kOk),
        S("FF D8 00 05 04 04 03 02 01", kOk)}},
      // The single SCM slot is named by the key type.
      {&kScm,
       true,
       0x60,
       0,
       {S("FF 82 00 60 06" + key, kOk), S("FF 88 00 04 60 00", kOk),
        S("FF B0 00 04 10", Ramp(0) + kOk), S("FF F0 00 05 06 C1 05 04 03 02 01", kOk),
        S("FF F0 00 05 06 C0 05 04 03 02 01", kOk)}},
  };
}

TEST_F(MifareCardTest, EachReaderFamilyGetsItsOwnCommands) {
  for (const FamilyCase& c : FamilyCases()) {
    SCOPED_TRACE(*c.reader + (c.keyInReader ? ", key in reader" : ", cached key"));
    auto& card = Connect(*c.reader, c.steps);
    card.LoadKey(c.keyInReader, c.keyType, c.keyNumber, FromHex(kKey));
    // Sector 1 is addressed in the command by its first block, 04.
    card.Authenticate(1, c.keyInReader, c.keyType, c.keyNumber);
    EXPECT_EQ(card.AuthenticatedSector(), 1);
    EXPECT_EQ(card.AuthenticatedKeyType(), c.keyType);
    // Block 4 lies in the sector just opened. A single-block read does not open a sector by
    // itself.
    card.ReadBinary(4);
    // After a single read the response still ends with the status word, while a long read leaves
    // only the joined data.
    EXPECT_EQ(ResponseHex(), Ramp(0) + kOk);
    card.Increment(5, 0x01020304);
    card.Decrement(5, 0x01020304);
    // Increment and Decrement return nothing that is checked here, so the finished script is the
    // evidence that both commands went out.
    EXPECT_TRUE(script_->Finished());
  }
}

// The readers as pcsc-lite names them send their firmware's forms: the same
// bytes as the vendor-driver name of the same form.
TEST_F(MifareCardTest, DriverNamesGetTheirFirmwaresCommands) {
  // Each alias is paired with the reader constant whose cases it must reproduce. The ACR1281 name
  // therefore runs both ACR128 cases, key in reader and cached key.
  const std::pair<std::string, const std::string*> aliases[] = {
      {"ACS ACR1252 Dual Reader [ACR1252 Dual Reader PICC] 00 00", &kAcr122},
      {"ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC] 00 00", &kAcr128},
      {"HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader] 01 00",
       &kOmnikey},
      {"HID OMNIKEY 5427 CK 00 00", &kOmnikey},
      {"OMNIKEY AG CardMan 5121 00 00", &kOmnikey},
      {"Identiv uTrust 3700 F CL Reader 00 00", &kScm},
  };
  for (const auto& [alias, reader] : aliases) {
    // The fixture adds only its own five names, so an alias must exist as a reader before a card
    // can be put in it.
    fake_.AddReader(alias);
    for (const FamilyCase& c : FamilyCases()) {
      if (c.reader != reader) continue;
      SCOPED_TRACE(alias + (c.keyInReader ? ", key in reader" : ", cached key"));
      auto& card = Connect(alias, c.steps);
      card.LoadKey(c.keyInReader, c.keyType, c.keyNumber, FromHex(kKey));
      card.Authenticate(1, c.keyInReader, c.keyType, c.keyNumber);
      card.ReadBinary(4);
      card.Increment(5, 0x01020304);
      card.Decrement(5, 0x01020304);
      EXPECT_TRUE(script_->Finished());
    }
  }
}

TEST_F(MifareCardTest, LongReadOpensEachSectorItEntersWithTheLastKey) {
  // The cached key goes to the reader before the script's authentication,
  // and once more inside the read's own transaction, where nobody else can
  // load another key over it.
  const std::string load = std::string("FF 82 00 00 06") + kKey;
  auto& card = Connect(kAcr122, {
                                    S(load, kOk),
                                    S("FF 88 00 04 60 00", kOk),
                                    S("FF B0 00 05 10", Ramp(0x50) + kOk),
                                    S("FF B0 00 06 10", Ramp(0x60) + kOk),
                                    S(load, kOk),
                                    S("FF 88 00 08 60 00", kOk),
                                    S("FF B0 00 08 10", Ramp(0x80) + kOk),
                                    S("FF 88 00 0C 60 00", kOk),
                                    S("FF B0 00 0C 10", Ramp(0xC0) + kOk),
                                });
  card.LoadKey(false, 0x60, 0, FromHex(kKey));
  card.Authenticate(1, false, 0x60, 0);
  // The four blocks hold 64 bytes. Skipping 8 and taking 50 gives 8 bytes from block 05, 16 each
  // from 06 and 08, and 10 from 0C. Sector 1 is already open, so the first authentication comes at
  // block 08. Block 0C opens sector 3 without loading the key again.
  card.ReadBinaryLong(FromHex("05 06 08 0C"), 8, 50);
  EXPECT_EQ(ResponseHex(), Ramp(0x58, 8) + Ramp(0x60) + Ramp(0x80) + Ramp(0xC0, 10));
  // The record follows the sectors the read entered, so it names the sector of the last block and
  // not the one the caller opened.
  EXPECT_EQ(card.AuthenticatedSector(), 3);
  EXPECT_TRUE(script_->Finished());
}

// Answers every storage command as a Mifare 1K would after its key checks:
// sixteen bytes for a read, a bare success for anything else.
class AnsweringCard : public testing::FakeCard {
 public:
  // Commands are stored before they are answered, so the test can count them afterwards. The size
  // check protects the look at the instruction byte when a command is shorter than two bytes.
  Bytes Apdu(const Bytes& command) override {
    commands.push_back(command);
    Bytes answer;
    if (command.size() > 1 && command[1] == 0xB0) answer.assign(16, 0x5A);
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
  }
  std::vector<Bytes> commands;
};

// Counts by the second byte of the command, the instruction: 82 loads a key, 88 authenticates, B0
// reads and D6 writes.
std::size_t CountIns(const std::vector<Bytes>& commands, std::uint8_t ins) {
  return static_cast<std::size_t>(
      std::count_if(commands.begin(), commands.end(),
                    [&](const Bytes& c) { return c.size() > 1 && c[1] == ins; }));
}

TEST_F(MifareCardTest, AWholeCardOnTheAcr122LoadsTheCachedKeyOnceInOneTransaction) {
  // After a pass over the card the last sector is open, so every sector of
  // the next pass is authenticated: 16 authentications, 47 blocks, and the
  // key loaded once, as the raw client does it; before, 79 exchanges.
  constexpr std::uint32_t kDataBytes = 47 * 16;
  const auto card = std::make_shared<AnsweringCard>();
  fake_.InsertCard(kAcr122, kAtr1K, card);
  card_.SetReaderName(U16(kAcr122));
  card_.Connect();
  card_.LoadKey(false, 0x60, 0, FromHex(kKey));
  // Opening sector 15 first puts the read pass in the same state the write pass will start from,
  // so the same counts hold for both.
  card_.Authenticate(15, false, 0x60, 0);
  for (const bool write : {false, true}) {
    card->commands.clear();
    fake_.ClearCalls();
    if (write) {
      // An empty map means all data blocks in order. On a 1K card that is 64 blocks less 16
      // trailers and block 0, so 47. The data fills whole blocks, so no read is needed before a
      // write and the count stays equal to the read pass.
      card_.WriteBinaryLong({}, 0, Bytes(kDataBytes, 0xA5));
    } else {
      card_.ReadBinaryLong({}, 0, kDataBytes);
    }
    EXPECT_EQ(card->commands.size(), 64u) << write;
    EXPECT_EQ(CountIns(card->commands, 0x82), 1u) << write;
    EXPECT_EQ(CountIns(card->commands, 0x88), 16u) << write;
    const auto trace = fake_.TransactionTrace();
    // The 64 transmits stand between one Begin and one End, which makes 66 entries and leaves no
    // room for a nested or second transaction.
    ASSERT_EQ(trace.size(), 66u) << write;
    EXPECT_EQ(trace.front(), "Begin") << write;
    EXPECT_EQ(trace.back(), "End 0") << write;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Transmit"), 64) << write;
  }
}

// The exact calls around each operation of several exchanges: one
// transaction, ended leaving the card also when a command fails, and none
// of its own inside the script's.
TEST_F(MifareCardTest, EachOperationOfSeveralExchangesIsOneTransaction) {
  using Trace = std::vector<std::string>;
  // The ACR128 takes a cached key in slot 20, so this load appears before the first authentication
  // and again in each long operation that enters another sector.
  const std::string load = std::string("FF 82 00 20 06") + kKey;
  struct Case {
    const char* name;
    std::vector<ScriptedCard::Step> steps;
    std::function<void(CPCSCCard_Mifare&)> run;
    Trace trace;
  } cases[] = {
      {"authentication with a cached key",
       {S(load, kOk), S("FF 88 00 04 60 20", kOk)},
       [](CPCSCCard_Mifare& c) { c.Authenticate(1, false, 0x60, 0); },
       {"Begin", "Transmit", "Transmit", "End 0"}},
      {"long read into the next sector",
       {S(load, kOk), S("FF 88 00 04 60 20", kOk), S("FF B0 00 06 10", Ramp(0x60) + kOk),
        S(load, kOk), S("FF 88 00 08 60 20", kOk), S("FF B0 00 08 10", Ramp(0x80) + kOk)},
       [](CPCSCCard_Mifare& c) {
         // Authenticate is a transaction of its own with two exchanges. The long read then opens a
         // second one with four: block 06 from the open sector, the key load, the authentication
         // of sector 2, and block 08.
         c.Authenticate(1, false, 0x60, 0);
         c.ReadBinaryLong(FromHex("06 08"), 0, 32);
       },
       {"Begin", "Transmit", "Transmit", "End 0", "Begin", "Transmit", "Transmit", "Transmit",
        "Transmit", "End 0"}},
      {"long write failing in the next sector",
       {S(load, kOk), S("FF 88 00 04 60 20", kOk), S("FF D6 00 06 10" + Ramp(0x60), kOk),
        S(load, kOk), S("FF 88 00 08 60 20", "6300")},
       [](CPCSCCard_Mifare& c) {
         c.Authenticate(1, false, 0x60, 0);
         // The refusal 6300 arrives after block 06 has been written. The transaction must still be
         // ended, and block 08 must not be sent.
         c.WriteBinaryLong(FromHex("06 08"), 0, FromHex(Ramp(0x60) + Ramp(0x80)));
       },
       {"Begin", "Transmit", "Transmit", "End 0", "Begin", "Transmit", "Transmit", "Transmit",
        "End 0"}},
      {"long read inside the script's transaction",
       {S(load, kOk), S("FF 88 00 04 60 20", kOk), S("FF B0 00 06 10", Ramp(0x60) + kOk),
        S(load, kOk), S("FF 88 00 08 60 20", kOk), S("FF B0 00 08 10", Ramp(0x80) + kOk)},
       [](CPCSCCard_Mifare& c) {
         // With the caller's transaction open, the six exchanges run without another Begin or End.
         // An End from the long read would release the card before the caller is done.
         c.BeginTransaction();
         c.Authenticate(1, false, 0x60, 0);
         c.ReadBinaryLong(FromHex("06 08"), 0, 32);
         c.EndTransaction();
       },
       {"Begin", "Transmit", "Transmit", "Transmit", "Transmit", "Transmit", "Transmit", "End 0"}},
      {"trailer update",
       {S(load, kOk), S("FF 88 00 04 60 20", kOk),
        S(std::string("FF D6 00 07 10") + kKey + "FF0780 69 B0B1B2B3B4B5", kOk)},
       [](CPCSCCard_Mifare& c) {
         c.Authenticate(1, false, 0x60, 0);
         // The trailer write is a single exchange, yet the expected trace shows it in a
         // transaction as well.
         c.WriteTBlock(1, FromHex(kKey), FromHex("B0B1B2B3B4B5"), {0, 0, 0, 1}, 0x69);
       },
       {"Begin", "Transmit", "Transmit", "End 0", "Begin", "Transmit", "End 0"}},
  };
  for (Case& c : cases) {
    // A fresh fake and card for each case keep the open sector, the key and the recorded calls of
    // one case out of the next.
    FakePcsc fake;
    fake.AddReader(kAcr128);
    auto script = std::make_shared<ScriptedCard>(std::move(c.steps));
    fake.InsertCard(kAcr128, kAtr1K, script);
    CPCSCCard_Mifare card(fake.env());
    card.SetReaderName(U16(kAcr128));
    card.Connect();
    card.LoadKey(false, 0x60, 0, FromHex(kKey));
    // Clears the calls made by connecting, so the trace starts with the operation under test. The
    // cached LoadKey has sent nothing yet.
    fake.ClearCalls();
    // One case fails on purpose and throws. The exception is dropped because the trace and the
    // script are what this test judges.
    try {
      c.run(card);
    } catch (const CSrvExceptionBase&) {
    }
    EXPECT_EQ(fake.TransactionTrace(), c.trace) << c.name;
    EXPECT_TRUE(script->Finished()) << c.name;
  }
}

TEST_F(MifareCardTest, LongReadOverTheDefaultMapSkipsTrailers) {
  auto& card = Connect(kOmnikey, {
                                     S("FF 88 00 00 60 00", kOk),
                                     S("FF B0 00 02 10", Ramp(0x20) + kOk),
                                     S("FF 88 00 04 60 00", kOk),
                                     S("FF B0 00 04 10", Ramp(0x40) + kOk),
                                 });
  card.Authenticate(0, true, 0x60, 0);
  // The default map on a 1K card starts 01, 02, 04. Offset 30 passes the 16 bytes of block 01 and
  // 14 bytes of block 02, so the read takes 2E 2F from there and 40 41 from block 04. Trailer 03
  // is stepped over.
  card.ReadBinaryLong({}, 30, 4);
  EXPECT_EQ(ResponseHex(), "2E2F4041");
  EXPECT_TRUE(script_->Finished());
}

// Sectors 0 to 31 have four blocks and sectors 32 to 39 have sixteen. Block 7E is thus in sector
// 31, which starts at 7C, block 80 starts sector 32, and block FE is in sector 39, which starts at
// F0.
TEST_F(MifareCardTest, LongReadOnA4KCardEntersTheLargeSectorsAtTheirFirstBlock) {
  auto& card = Connect(kOmnikey,
                       {
                           S("FF 88 00 7C 60 00", kOk),
                           S("FF B0 00 7E 10", Ramp(0x70) + kOk),
                           S("FF 88 00 80 60 00", kOk),
                           S("FF B0 00 80 10", Ramp(0x80) + kOk),
                           S("FF 88 00 F0 60 00", kOk),
                           S("FF B0 00 FE 10", Ramp(0xE0) + kOk),
                       },
                       kAtr4K);
  card.Authenticate(31, true, 0x60, 0);
  // Offset 15 leaves one byte of block 7E. All 16 of block 80 and the first of block FE complete
  // the 18.
  card.ReadBinaryLong(FromHex("7E 80 FE"), 15, 18);
  EXPECT_EQ(ResponseHex(), Ramp(0x7F, 1) + Ramp(0x80) + Ramp(0xE0, 1));
  EXPECT_EQ(card.AuthenticatedSector(), 39);
  EXPECT_TRUE(script_->Finished());
  // Block 143 closes sector 32; 64 is a data block on this card.
  EXPECT_EQ(Raised([&] { card.CheckBlockMap(FromHex("8F")); }), "coded 0 from PCSCCard_Mifare");
  // Block 64 starts sector 16, which a 1K card does not have, so the answer depends on the
  // connected card type. BadInputIsRefusedBeforeAnythingIsSent has the same block refused on a 1K.
  EXPECT_NO_THROW(card.CheckBlockMap(FromHex("40")));
}

TEST_F(MifareCardTest, LongWriteMergesPartialBlocksAndAuthenticatesEachSector) {
  const std::string data = Ramp(0xA0, 20);
  auto& card = Connect(kAcr128, {
                                    S("FF 88 00 04 61 01", kOk),
                                    S("FF B0 00 06 10", Ramp(0x60) + kOk),
                                    S("FF D6 00 06 10" + Ramp(0x60, 4) + Ramp(0xA0, 12), kOk),
                                    S("FF 88 00 08 61 01", kOk),
                                    S("FF B0 00 08 10", Ramp(0x80) + kOk),
                                    S("FF D6 00 08 10" + Ramp(0xAC, 8) + Ramp(0x88, 8), kOk),
                                });
  card.Authenticate(1, true, 0x61, 0);
  // Twenty bytes from offset 4 split into 12 for block 06 and 8 for block 08. Each block is read
  // first so that its untouched bytes, 60 to 63 and 88 to 8F, are written back unchanged.
  card.WriteBinaryLong(FromHex("06 08"), 4, FromHex(data));
  EXPECT_TRUE(script_->Finished());

  // Whole blocks go out without a read.
  auto& again = Connect(kAcr128, {
                                     S("FF 88 00 08 61 01", kOk),
                                     S("FF D6 00 09 10" + Ramp(0), kOk),
                                     S("FF D6 00 0A 10" + Ramp(0x10), kOk),
                                 });
  again.Authenticate(2, true, 0x61, 0);
  // Connecting again cleared the open sector, hence the new authentication. Both blocks are
  // covered completely, so there is nothing to merge.
  again.WriteBinaryLong(FromHex("09 0A"), 0, FromHex(Ramp(0, 32)));
  EXPECT_TRUE(script_->Finished());
}

TEST_F(MifareCardTest, TrailerIsWrittenFromConditionsAndReadBack) {
  const std::string keyB = "B0B1B2B3B4B5";
  auto& card = Connect(
      kOmnikey, {
                    S("FF 88 00 04 61 01", kOk),
                    S(std::string("FF D6 00 07 10") + kKey + "FF0780 69" + keyB, kOk),
                    S("FF B0 00 07 10", "000000000000 FF0780 69" + keyB + kOk),
                    S("FF B0 00 07 10", std::string("000000000000 FF0780 69 B0B1B2B3B4") + kOk),
                });
  card.Authenticate(1, true, 0x61, 0);
  // A trailer cannot be written through the ordinary block call, even in the open sector. The
  // script has no step for it, so the refusal comes before any exchange.
  EXPECT_EQ(Raised([&] { card.UpdateBinary(7, FromHex(Ramp(0))); }),
            "mifare 0 from PCSCCard_Mifare");
  // Condition 1 for the trailer sets only its C3 bit. The access bytes hold each bit plain and
  // inverted, which gives FF 07 80. Key A, these three bytes, the general purpose byte and key B
  // make up the 16 bytes of block 07.
  card.WriteTBlock(1, FromHex(kKey), FromHex(keyB), {0, 0, 0, 1}, 0x69);
  // Key A comes back as zeros in the scripted answer, so only the conditions, key B and the
  // general purpose byte are compared.
  const TrailerFields read = card.ReadTBlock(1);
  EXPECT_EQ(read.conditions, (AccessConditions{0, 0, 0, 1}));
  EXPECT_EQ(ToHex(read.keyB), keyB);
  EXPECT_EQ(read.generalPurpose, 0x69);
  // Key B came in clear: the caller has it, the response keeps only the status.
  EXPECT_TRUE(card.Response().empty());
  EXPECT_EQ(card.StatusWord(), 0x9000);
  // Also when the answer is refused.
  EXPECT_EQ(Raised([&] { card.ReadTBlock(1); }), "coded 0 from PCSCCard_Mifare");
  // The second answer is one byte short, as key B lacks its last byte. The part that did arrive
  // must be wiped from the response as well.
  EXPECT_TRUE(card.Response().empty());
  EXPECT_TRUE(script_->Finished());
}

TEST_F(MifareCardTest, ValueBlocksAreWrittenAndValidatedOnRead) {
  const std::string block = "64000000 9BFFFFFF 64000000 05FA05FA";
  auto& card = Connect(kScm, {
                                 S("FF 88 00 04 60 00", kOk),
                                 S("FF D6 00 05 10" + block, kOk),
                                 S("FF B0 00 05 10", block + kOk),
                                 S("FF B0 00 05 10", "64000000 9BFFFFFF 65000000 05FA05FA9000"),
                                 S("FF B0 00 05 10", "64000000 9BFFFFFF 64000000 05FA04FA9000"),
                             });
  card.Authenticate(1, true, 0x60, 0);
  // The value 100 is 64 00 00 00 with the low byte first. It is stored plain, inverted as 9B FF FF
  // FF, and plain again. The address 5 follows as 05 FA 05 FA, where FA is its inverse.
  card.WriteVBlock(5, 100, 5);
  EXPECT_EQ(card.ReadVBlock(5), 100);
  // The third copy of the value is 65 where the first is 64, so the block is refused although the
  // read succeeded.
  EXPECT_EQ(Raised([&] { card.ReadVBlock(5); }), "mifare 1 from PCSCCard_Mifare");
  // Here the value copies agree and the address bytes do not: 05 FA is followed by 04 FA.
  EXPECT_EQ(Raised([&] { card.ReadVBlock(5); }), "mifare 1 from PCSCCard_Mifare");
  EXPECT_TRUE(script_->Finished());
}

TEST_F(MifareCardTest, BadInputIsRefusedBeforeAnythingIsSent) {
  auto& card = Connect(kAcr128, {S("FF 88 00 04 60 00", kOk)});
  const Bytes key = FromHex(kKey);
  const Bytes block = FromHex(Ramp(0));
  const std::pair<std::function<void()>, const char*> before[] = {
      {[&] { card.ReadBinaryLong({}, 0, 16); }, "coded 14 from PCSCCard_Mifare"},
      {[&] { card.WriteBinaryLong({}, 0, block); }, "coded 14 from PCSCCard_Mifare"},
      {[&] { card.ReadBinary(4); }, "coded 14 from PCSCCard_Mifare"},
  };
  // No sector has been opened yet, so the long calls have no last key to continue with and the
  // single read has no right to the block.
  for (const auto& [call, expected] : before) EXPECT_EQ(Raised(call), expected);
  card.Authenticate(1, true, 0x60, 0);
  const std::size_t sent = Transmits();

  // Some cases sit just past a limit. Offset 750 plus 3 is 753, one more than the 752 data bytes
  // of a 1K card, and 17 plus 16 is 33 in a 32-byte map. Offset FFFFFFFF plus 2 would wrap to 1 in
  // 32 bits and must still be refused. Block 3 is reported as a trailer even though its sector is
  // not open.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { card.LoadKey(true, 0x60, 0, FromHex("A0A1A2A3A4")); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.LoadKey(true, 0x62, 0, key); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.LoadKey(true, 0x60, 16, key); }, "storage 5 from PCSCCard_Mifare"},
      {[&] { card.Authenticate(40, true, 0x60, 0); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.Authenticate(1, true, 0x60, 16); }, "storage 5 from PCSCCard_Mifare"},
      {[&] { card.ReadBinary(8); }, "coded 14 from PCSCCard_Mifare"},
      {[&] { card.UpdateBinary(8, block); }, "coded 14 from PCSCCard_Mifare"},
      {[&] { card.UpdateBinary(4, FromHex("0102")); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.UpdateBinary(3, block); }, "mifare 0 from PCSCCard_Mifare"},
      {[&] { card.ReadBinaryLong(FromHex("01 03"), 0, 1); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.ReadBinaryLong(FromHex("05 05"), 0, 1); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.ReadBinaryLong(FromHex("40"), 0, 1); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.ReadBinaryLong({}, 750, 3); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.ReadBinaryLong(FromHex("05"), 0xFFFFFFFF, 2); }, "coded 0 from PCSCCard_Mifare"},
      {[&] { card.WriteBinaryLong(FromHex("05 06"), 17, block); }, "coded 0 from PCSCCard_Mifare"},
      {[&] {
         card.WriteTBlock(1, FromHex("A0A1"), key, {0, 0, 0, 1}, 0);
       },
       "coded 0 from PCSCCard_Mifare"},
      {[&] {
         card.WriteTBlock(40, key, key, {0, 0, 0, 1}, 0);
       },
       "coded 0 from PCSCCard_Mifare"},
  };
  for (const auto& [call, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(Raised(call), expected);
  }
  // One count after all the cases is enough, because a single extra exchange from any of them
  // would raise it.
  EXPECT_EQ(Transmits(), sent);
  // A refused call leaves the open sector as it was.
  EXPECT_EQ(card.AuthenticatedSector(), 1);
}

// The same status word can mean different things by command. On a read 6982 becomes coded 14,
// while OnlyScmReadersGetASecondAuthenticationAttempt expects coded 11 when it ends an
// authentication.
TEST_F(MifareCardTest, StatusWordsRaiseTheStorageErrorsUnderTheMifareName) {
  const std::pair<const char*, const char*> cases[] = {
      {"6300", "coded 11"},  {"63C2", "coded 11"},  {"6C10", "storage 0"}, {"6581", "storage 1"},
      {"6981", "storage 2"}, {"6982", "coded 14"},  {"6983", "coded 14"},  {"6984", "storage 3"},
      {"6986", "storage 4"}, {"6988", "storage 5"}, {"6A81", "coded 9"},   {"6A82", "coded 15"},
      {"6985", "coded 10"},  {"6987", "coded 10"},  {"6F00", "coded 10"},
  };
  for (const auto& [sw, expected] : cases) {
    SCOPED_TRACE(sw);
    // A new script for each word means a new connection, so the sector has to be opened again
    // before the read.
    auto& card = Connect(kOmnikey, {S("FF 88 00 04 60 00", kOk), S("FF B0 00 04 10", sw)});
    card.Authenticate(1, true, 0x60, 0);
    EXPECT_EQ(Raised([&] { card.ReadBinary(4); }), std::string(expected) + " from PCSCCard_Mifare");
    // The host can still see what the card said.
    EXPECT_EQ(ResponseHex(), sw);
  }
  // A short READ BINARY answer is not taken for a block.
  auto& card =
      Connect(kOmnikey, {S("FF 88 00 04 60 00", kOk), S("FF B0 00 04 10", "01020304 9000")});
  card.Authenticate(1, true, 0x60, 0);
  // The status word reports success, so only the length check, four bytes instead of sixteen, can
  // refuse this answer.
  EXPECT_EQ(Raised([&] { card.ReadBinary(4); }), "coded 0 from PCSCCard_Mifare");
}

// The mapping differs from the one for reads: 6984 gives storage 9 here and storage 3 there. An
// unlisted second byte, such as 00 in 6A00, falls back to coded 10.
TEST_F(MifareCardTest, LoadKeysIsJudgedBySw2Alone) {
  const std::pair<const char*, const char*> cases[] = {
      {"6382", "storage 7"},  {"6A83", "storage 8"},  {"6984", "storage 9"},
      {"6385", "storage 10"}, {"6386", "storage 11"}, {"6387", "storage 12"},
      {"6988", "storage 5"},  {"6A89", "storage 6"},  {"6A00", "coded 10"},
  };
  for (const auto& [sw, expected] : cases) {
    SCOPED_TRACE(sw);
    auto& card = Connect(kOmnikey, {S(std::string("FF 82 20 00 06") + kKey, sw)});
    const std::string raised = Raised([&] { card.LoadKey(true, 0x60, 0, FromHex(kKey)); });
    EXPECT_EQ(raised, std::string(expected) + " from PCSCCard_Mifare");
    // The command that failed contained the key, so the error text is searched for its first
    // digits.
    EXPECT_EQ(raised.find("A0A1A2"), std::string::npos);
  }
}

TEST_F(MifareCardTest, OnlyScmReadersGetASecondAuthenticationAttempt) {
  struct Case {
    const std::string* reader;
    // One answer for each attempt expected. A single entry therefore states that there is no
    // retry, and two entries state that there is exactly one.
    std::vector<const char*> answers;
    const char* expected;
  };
  const Case cases[] = {
      {&kScm, {"6982", "9000"}, "nothing"},
      {&kScm, {"6983", "9000"}, "nothing"},
      {&kScm, {"6982", "6982"}, "coded 11 from PCSCCard_Mifare"},
      {&kScm, {"6983", "6982"}, "coded 11 from PCSCCard_Mifare"},
      {&kScm, {"6983", "6983"}, "coded 14 from PCSCCard_Mifare"},
      {&kScm, {"6300"}, "coded 11 from PCSCCard_Mifare"},
      {&kOmnikey, {"6982"}, "coded 11 from PCSCCard_Mifare"},
      {&kAcr128, {"6983"}, "coded 11 from PCSCCard_Mifare"},
      {&kAcr128, {"6A82"}, "coded 15 from PCSCCard_Mifare"},
  };
  // On SCM, 6982 or 6983 earns the second attempt, but 6300 is final at once. After the retry the
  // second answer alone decides: 6982 gives coded 11 and 6983 gives coded 14.
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.reader + " " + c.answers.front());
    std::vector<ScriptedCard::Step> steps;
    for (const char* answer : c.answers) steps.push_back(S("FF 88 00 04 60 00", answer));
    auto& card = Connect(*c.reader, steps);
    EXPECT_EQ(Raised([&] { card.Authenticate(1, true, 0x60, 0); }), c.expected);
    // For the two-answer cases this shows the second attempt really went out, since the error text
    // could be the same without it.
    EXPECT_TRUE(script_->Finished());
    // Only a successful authentication opens the sector.
    EXPECT_EQ(card.AuthenticatedSector(), std::string(c.expected) == "nothing" ? 1 : kNoSector);
  }
}

TEST_F(MifareCardTest, CardPulledMidWriteIsAPcscErrorAndANewConnectRecovers) {
  const std::string load = std::string("FF 82 00 00 06") + kKey;
  auto pulled = std::make_shared<PulledCard>(
      fake_, kAcr122,
      std::vector<ScriptedCard::Step>{S(load, kOk), S("FF 88 00 04 60 00", kOk),
                                      S("FF D6 00 05 10" + Ramp(0), kOk)},
      3);
  // The card leaves the reader after the third step, the write of block 05. That answer is still
  // delivered, so the loss first shows at block 06, with half of the data already on the card.
  fake_.InsertCard(kAcr122, kAtr1K, pulled);
  card_.SetReaderName(U16(kAcr122));
  card_.Connect();
  card_.LoadKey(false, 0x60, 0, FromHex(kKey));
  card_.Authenticate(1, false, 0x60, 0);
  try {
    card_.WriteBinaryLong(FromHex("05 06"), 0, FromHex(Ramp(0, 32)));
    // Without this line a write that returned normally would pass the test unnoticed.
    ADD_FAILURE() << "the write went on without the card";
  } catch (const CPCSCException& e) {
    // PC/SC error codes have the top bit set, so both sides are brought to the same unsigned
    // 32-bit type before they are compared.
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()),
              static_cast<std::uint32_t>(SCARD_W_REMOVED_CARD));
  }
  EXPECT_TRUE(pulled->script().Finished());

  // The key cached on the lost connection is gone: the next one
  // authenticates with an all-zero key until a key is loaded again.
  auto& card = Connect(kAcr122, {S("FF 82 00 00 06 000000000000", kOk), S("FF 88 00 04 60 00", kOk),
                                 S("FF D6 00 06 10" + Ramp(0x10), kOk)});
  card.Authenticate(1, false, 0x60, 0);
  card.WriteBinaryLong(FromHex("06"), 0, FromHex(Ramp(0x10)));
  EXPECT_TRUE(script_->Finished());

  // Disconnecting keeps the last authentication on record; connecting
  // forgets it, so a long read must authenticate first again.
  card.Disconnect();
  EXPECT_EQ(card.AuthenticatedSector(), 1);
  // The empty script is enough because the long read below must be refused before it sends
  // anything.
  Connect(kAcr122, {});
  EXPECT_EQ(card.AuthenticatedSector(), kNoSector);
  // FF is the key type reported while no authentication is on record.
  EXPECT_EQ(card.AuthenticatedKeyType(), 0xFF);
  EXPECT_EQ(Raised([&] { card.ReadBinaryLong({}, 0, 1); }), "coded 14 from PCSCCard_Mifare");
}

// The cache lives inside the object, so the object's own bytes show
// whether a key outlives it.
TEST_F(MifareCardTest, CachedKeysDoNotOutliveTheObject) {
  // The object is built in a local buffer so that its bytes can still be searched after the
  // destructor has run. Being placed there, it needs the explicit destructor call below.
  alignas(CPCSCCard_Mifare) unsigned char storage[sizeof(CPCSCCard_Mifare)];
  auto* card = new (storage) CPCSCCard_Mifare(fake_.env());
  fake_.InsertCard(kAcr122, kAtr1K);
  card->SetReaderName(U16(kAcr122));
  card->Connect();
  const Bytes key = FromHex(kKey);
  card->LoadKey(false, 0x61, 3, key);
  const auto holdsKey = [&] {
    // Looks for the six key bytes in a row anywhere in the object, so the test does not depend on
    // where the cache is laid out.
    return std::search(std::begin(storage), std::end(storage), key.begin(), key.end()) !=
           std::end(storage);
  };
  // This check gives the later one its meaning. If the cache moved out of the object, the search
  // would find nothing before or after destruction.
  EXPECT_TRUE(holdsKey()) << "the search must see the cache";
  card->~CPCSCCard_Mifare();
  EXPECT_FALSE(holdsKey());
  // Caching a key is purely local: neither LoadKey nor the destructor may send anything to the
  // reader.
  EXPECT_EQ(Transmits(), 0u);
}

}  // namespace
}  // namespace pcsc1c
