// The ACOS emulator's rules, driven by APDUs as a terminal sends them; the
// cryptograms are computed here with OpenSSL, never with the emulator's code.
#include "vcard/acos_card.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "acos_terminal.h"
#include "support/hex.h"
#include "vcard/card_registry.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;
using testing::AcosTerminal;
using testing::Block8;
using testing::Concat;
using testing::Des;
using testing::PurseMac;
using testing::ToBlock8;
using testing::ToBytes;

// Kept as a hex string, unlike the keys below, so that tests can join it straight onto the header
// 8020070008. No test hands this code to a card; they count on it being the one a card starts
// with.
const std::string kIc = "41434F5354455354";
const Bytes kKc = FromHex("C0C1C2C3C4C5C6C7");
const Bytes kKt = FromHex("D0D1D2D3D4D5D6D7");
// The left half of each 16-byte key equals the single-DES key above it. A card that used only the
// left half in triple-DES mode would therefore behave like the DES cases, not fail at random.
const Bytes kKc3 = FromHex("C0C1C2C3C4C5C6C7 C8C9CACBCCCDCECF");
const Bytes kKt3 = FromHex("D0D1D2D3D4D5D6D7 D8D9DADBDCDDDEDF");
const Block8 kTerminalRandom = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

// The version must be one that AcosModelByName knows, because its result is dereferenced
// unchecked. The seed is fixed for every card, and the default stage 1 means manufacturing is over
// but personalisation is still open.
AcosCardOptions Options(const std::string& version = "324", unsigned stage = 1) {
  AcosCardOptions options;
  options.model = *AcosModelByName(version);
  options.stage = stage;
  options.seed = 7;
  return options;
}

// Both fields are hex and may contain spaces. The response ends with the two status bytes, so "80
// 9000" is one data byte and then success.
struct Step {
  std::string command;
  std::string response;
};

// Both sides go through FromHex and ToHex, so spacing in the tables never affects the comparison.
// The steps share one card and run in order, which means that a selected file or a presented code
// carries over to later rows. A mismatch does not stop the run, so one early failure can cause
// several later ones.
void RunSteps(AcosTerminal& terminal, std::initializer_list<Step> steps) {
  for (const auto& s : steps) {
    EXPECT_EQ(terminal.Send(ToHex(FromHex(s.command))), ToHex(FromHex(s.response))) << s.command;
  }
}

// Rows read as class, instruction, P1, P2 and length, then data: 80B2020008 asks for 8 bytes of
// record 2. Order matters here. Writing 02000300 to FF02 sets the file count to 3, and only then
// does FF04 have records 0 to 2, so record 2 reads as zeros and record 3 answers 6A83.
TEST(AcosCard, AnswersAFreshCardAsTabled) {
  AcosCard card(Options());
  AcosTerminal t(card);
  RunSteps(t, {
                  {"80A4000002FF09", "6A82"},
                  {"80B2000008", "6986"},  // nothing selected yet
                  {"80A4000002FF00", "9000"},
                  {"80B2000008", "4143533300000001 9000"},
                  {"80B2010008", "41434F5303010718 9000"},
                  {"80B2010004", "41434F53 9000"},  // the first bytes of a record
                  {"80B2020008", "6A83"},
                  {"80B2000009", "6700"},
                  {"80D2000008 0000000000000000", "6982"},  // serial never changes
                  {"80A4000002FF01", "9000"},
                  {"80B2000001", "80 9000"},
                  {"80D2000001 C0", "6982"},  // manufacturing is over
                  {"80A4000002FF02", "9000"},
                  {"80B2000004", "00000000 9000"},
                  {"80D2000004 02000300", "6982"},  // the issuer code first
                  {"80A4000002FF03", "9000"},
                  {"80B2000008", "6982"},
                  {"8020070008 0000000000000000", "63C2"},
                  {"8020070008 41434F5354455354", "9000"},
                  {"80B2000008", "41434F5354455354 9000"},
                  {"80A4000002FF02", "9000"},
                  {"80D2000004 02000300", "9000"},
                  {"80D2000003 000020", "6A80"},  // 32 files
                  {"80A4000002FF04", "9000"},
                  {"80B2020007", "00000000000000 9000"},
                  {"80B2030007", "6A83"},
                  {"80A4000002FF07", "9000"},
                  {"80B2000001", "11 9000"},
                  {"80D2000001 12", "6A80"},
                  {"00A4000002FF00", "6E00"},
                  {"80FF000000", "6D00"},
                  {"80C0000008", "6985"},  // nothing pending
                  {"8084000004", "6700"},
                  {"8082000010 00000000000000000000000000000000", "6985"},  // no challenge
                  {"8CB2000009 970108 8E0400000000", "6985"},               // no session
                  {"8CE4000009 970108 8E0400000000", "6882"},               // purse stays plain
                  {"8020080008 0000000000000000", "6A86"},
                  {"8020000008 0000000000000000", "6A86"},
              });
}

// The version shows in more than its own record: the length of a file definition, the presence of
// FF07 and support for binary commands all follow from it. A new model needs a row with all of
// these.
TEST(AcosCard, VersionsReportTheirRecordAndLayout) {
  struct Case {
    const char* version;
    const char* record;
    bool binary;
    std::size_t block_length;
    bool speed_file;
  };
  const Case cases[] = {
      {"acos2", "41434F5302010008", false, 6, false}, {"308", "41434F5303010708", false, 6, true},
      {"316", "41434F5303010710", false, 6, true},    {"324", "41434F5303010718", true, 7, true},
      {"332", "41434F5303010720", true, 7, true},     {"364", "41434F5303010740", true, 7, true},
      {"372", "41434F5303010748", true, 7, true},     {"3256", "41434F5303010700", true, 7, true},
  };
  for (const auto& c : cases) {
    AcosCardOptions options = Options(c.version, 0);
    // FF04 holds one record per file, so there must be at least one file for the reads of record 0
    // below to have something to return.
    options.file_count = 1;
    AcosCard card(options);
    AcosTerminal t(card);
    EXPECT_EQ(t.Send("80A4000002FF00"), "9000");
    EXPECT_EQ(t.Send("80B2010008"), std::string(c.record) + "9000") << c.version;
    EXPECT_EQ(t.Send("80A4000002FF04"), "9000");
    // The length byte is built from the table, giving 80B2000006 or 80B2000007. The definition has
    // not been written yet, so the card must return that many zero bytes.
    const std::string block = "80B20000" + ToHex(Bytes{static_cast<std::uint8_t>(c.block_length)});
    EXPECT_EQ(t.Send(block), std::string(c.block_length * 2, '0') + "9000") << c.version;
    // The first eight digits are the header without its length. Asking for 8 bytes is more than
    // either layout holds, 6 or 7, so every version must answer 6700.
    EXPECT_EQ(t.Send(block.substr(0, 8) + "08"), "6700") << c.version;
    EXPECT_EQ(t.Send("80A4000002FF07"), c.speed_file ? "9000" : "6A82") << c.version;
    // The last file selected is internal, which no binary command reaches.
    EXPECT_EQ(t.Send("80B0000001"), c.binary ? "6981" : "6D00") << c.version;
    const Bytes atr = card.Atr();
    EXPECT_EQ(ToHex(Bytes(atr.begin(), atr.begin() + 8)), "3BBE110000410138") << c.version;
    // The table holds char pointers, so one side is made a std::string to compare the text and not
    // the addresses. Byte 8 of the ATR is the only one of the first nine that differs between
    // these versions.
    EXPECT_EQ(atr[8], c.version == std::string("acos2") ? 0x02 : 0x03) << c.version;
    EXPECT_EQ(atr.size(), 19u);
  }
}

// Two bits drive the stages: 80 in FF01 ends manufacturing, and 80 in the fourth byte of FF02 ends
// personalisation. Each is only stored when written and read at the next power-on, so the test
// checks the stage on both sides of each PowerOn.
TEST(AcosCard, StagesChangeAtThePowerOnAfterTheBitIsWritten) {
  AcosCard card(Options("324", 0));
  AcosTerminal t(card);
  EXPECT_EQ(card.Atr()[16], 0);
  RunSteps(t, {{"80A4000002FF01", "9000"},
               {"80D2000001 80", "9000"},
               {"80D2000001 00", "9000"},  // still manufacturing until power-on
               {"80D2000001 80", "9000"}});
  // The bit is already stored here, yet the stage is still 0. That delay is what let the second
  // write take the bit back.
  EXPECT_EQ(card.stage(), 0u);
  card.PowerOn();
  EXPECT_EQ(card.stage(), 1u);
  EXPECT_EQ(card.Atr()[16], 1);
  RunSteps(t, {{"80A4000002FF01", "9000"},
               {"80D2000001 00", "6982"},
               {"8020070008" + kIc, "9000"},
               {"80A4000002FF02", "9000"},
               {"80D2000004 00000080", "9000"},
               {"80A4000002FF03", "9000"},
               {"80B2000008", "41434F5354455354 9000"}});
  // The read of FF03 just before this succeeded with the FF02 bit already set, so the card was
  // still in stage 1 until now. The issuer code has to be presented again afterwards, and even
  // then FF03 stays closed.
  card.PowerOn();
  EXPECT_EQ(card.stage(), 2u);
  EXPECT_EQ(card.Atr()[16], 2);
  // The security file no longer reads back to anyone, and the card cannot
  // be wiped any more.
  RunSteps(t, {{"8020070008" + kIc, "9000"},
               {"80A4000002FF03", "9000"},
               {"80B2000008", "6982"},
               {"8030000000", "6985"}});
}

// The definition 08 04 00 00 11 01 00 makes 4 records of 8 bytes under the identifier 1101.
// Clearing must remove that file and the file count in FF02, but FF01 still reads 80: the card
// goes back to the start of personalisation, not to manufacturing.
TEST(AcosCard, ClearCardStartsThePersonalisationOver) {
  AcosCardOptions options = Options();
  options.file_count = 1;
  AcosCard card(options);
  AcosTerminal t(card);
  RunSteps(t, {{"8030000000", "6982"},
               {"8020070008" + kIc, "9000"},
               {"80A4000002FF04", "9000"},
               {"80D2000007 0804000011 0100", "9000"},
               {"8030000000", "9000"},
               {"80A4000002 1101", "6A82"},
               {"80A4000002FF02", "9000"},
               {"80B2000004", "00000000 9000"},
               {"80A4000002FF01", "9000"},
               {"80B2000001", "80 9000"}});
  // The issuer code stays the one the issuer knows.
  EXPECT_EQ(ToHex(card.Stored(0xFF03).records[0]), kIc);
}

// Code 96 is accepted by the 324 only, 95 by both and 91 by neither. The refused 91 comes last on
// purpose: finding 95 in the ATR after the power-on also shows that a refused write leaves the
// stored code alone.
TEST(AcosCard, SpeedCodeBecomesTheAtrsTa1) {
  for (const auto& [version, fastest_ok] : {std::pair{"324", true}, {"316", false}}) {
    AcosCard card(Options(version, 0));
    AcosTerminal t(card);
    EXPECT_EQ(t.Send("80A4000002FF07"), "9000");
    EXPECT_EQ(t.Send("80D2000001 96"), fastest_ok ? "9000" : "6A80") << version;
    EXPECT_EQ(t.Send("80D2000001 95"), "9000");
    EXPECT_EQ(t.Send("80D2000001 91"), "6A80");
    card.PowerOn();
    EXPECT_EQ(card.Atr()[2], 0x95) << version;
  }
}

// 324: 24576 bytes for files; file 0 has 10 records of 16 bytes, file 1 is
// a 600-byte transparent file.
class AcosUserFiles : public ::testing::Test {
 protected:
  // A definition of a record file is record length, record count, read attribute, write attribute,
  // two identifier bytes and a flag byte: 10 0A 00 00 10 01 00 is 10 records of 16 bytes named
  // 1001. With flag 80 the first two bytes are a size instead, so 02 58 is 600.
  AcosUserFiles() : card_(Make()), t_(card_) {
    RunSteps(t_, {{"80A4000002FF04", "9000"},
                  {"80D2000007 100A000010 0100", "9000"},
                  {"80D2010007 0258000020 0280", "9000"}});
  }
  // Static because it runs in the initialiser list, before any member exists. Of the three files
  // the constructor defines two, which leaves definition 2 free: selecting 3003 must fail, and the
  // memory test has a slot to fill.
  static AcosCardOptions Make() {
    AcosCardOptions options = Options("324", 0);
    options.file_count = 3;
    return options;
  }

  // card_ must stay declared before t_. Members are constructed in declaration order and t_ is
  // built on card_; they are destroyed in reverse, so the terminal also goes first.
  AcosCard card_;
  AcosTerminal t_;
};

// A successful select answers 91 and the index of the file's definition, so 1001 gives 9100 and
// 2002 gives 9101. The binary offsets sit on the edge: 024E is 590, and 10 bytes from there end
// exactly at 600, while 024F would reach 601 and is refused with 6B00. A single byte fits at 599
// but not at 600.
TEST_F(AcosUserFiles, RecordAndBinaryFilesKeepTheirShape) {
  RunSteps(t_, {{"80A4000002 1001", "9100"},
                {"80D2090010 000102030405060708090A0B0C0D0E0F", "9000"},
                {"80D2000003 AABBCC", "9000"},
                {"80B2000004", "AABBCC00 9000"},
                {"80B2090010", "000102030405060708090A0B0C0D0E0F 9000"},
                {"80D20A0001 00", "6A83"},
                {"80D2000011 000102030405060708090A0B0C0D0E0F10", "6700"},
                {"80B0000001", "6981"},
                {"80A4000002 2002", "9101"},
                {"80D0024E0A 11223344556677889900", "9000"},
                {"80B0024E0A", "11223344556677889900 9000"},
                {"80B0024F0A", "6B00"},
                {"80D0025701 FF", "9000"},
                {"80D0025801 FF", "6B00"},
                {"80B2000001", "6981"},
                {"80A4000002 3003", "6A82"},
                // Binary files and record files share the EEPROM end to end.
                {"80A4000002 1001", "9100"},
                {"80B2090010", "000102030405060708090A0B0C0D0E0F 9000"}});
}

// 5D08 is 23816 and just fits, 5D09 is one byte too many. As records of 255 bytes, 93 of them take
// 23715 and fit, while 94 need 23970. The last write succeeds although file 2 already fills the
// memory, so a definition's old size must not be counted against its new one.
TEST_F(AcosUserFiles, DefinitionsMustFitTheMemory) {
  // 24576 - 160 - 600 = 23816 bytes left for file 2.
  RunSteps(t_, {{"80A4000002FF04", "9000"},
                {"80D2020007 5D09000030 0380", "6A84"},
                {"80D2020007 5D08000030 0380", "9000"},
                {"80D2020007 FF5E000030 0300", "6A84"},
                {"80D2020007 FF5D000030 0300", "9000"}});
  // Resizing a file in front moves what lies behind it: the card keeps no
  // gaps, so the terminal must lay its files out before it fills them.
  RunSteps(t_, {{"80A4000002 2002", "9101"}, {"80D0000001 5A", "9000"}});
  // Only the first two bytes of the definition are rewritten, which cuts file 0 from 10 records to
  // 9, from 160 bytes to 144. File 1 now starts 16 bytes earlier while the data stays where it
  // was, so the 5A written at its offset 0 is found at offset 0010.
  RunSteps(t_, {{"80A4000002FF04", "9000"}, {"80D2000002 1009", "9000"}});
  RunSteps(t_, {{"80A4000002 2002", "9101"}, {"80B0001001", "5A 9000"}});
}

// The accepted files take 7936 + 4 + 4 = 7944 bytes, which leaves nothing, so switching on the
// purse in FF02 has to fail. The closing writes and the read of 0101 show that its neighbour 0102
// starts past the rounded-up word and does not overlap the 3-byte record.
TEST(AcosCard, Acos2CountsBlocksAndWordsAgainstItsMemory) {
  // Option 0, three files: 7964 - 18 - 2 = 7944 bytes.
  AcosCardOptions options = Options("acos2", 0);
  options.file_count = 3;
  AcosCard card(options);
  AcosTerminal t(card);
  RunSteps(t, {{"80A4000002FF04", "9000"},
               {"80D2000006 21010000 0100", "6A80"},  // records of 33 bytes
               {"80D2000006 20F80000 0100", "9000"},  // 7936
               {"80D2010006 03010000 0101", "9000"},  // 3, placed as 4
               {"80D2020006 05010000 0102", "6A84"},  // 8 more would need 7948
               {"80D2020006 04010000 0102", "9000"},
               {"80A4000002FF05", "6A82"},  // no purse without its option
               {"80A4000002FF02", "9000"},
               {"80D2000001 01", "6A84"},  // the purse takes 64 bytes of them
               {"80A4000002 0101", "9101"},
               {"80D2000003 414243", "9000"},
               {"80A4000002 0102", "9102"},
               {"80D2000004 44454647", "9000"},
               {"80A4000002 0101", "9101"},
               {"80B2000003", "414243 9000"}});
}

// In an attribute byte, bit n stands for the code presented as 80200n: 40 is code 6, the PIN, and
// 82 is codes 7 and 1. All the codes named are needed, so the write is refused while only the
// issuer code and PIN are in. Codes presented earlier survive selecting another file, which lets
// the test visit FF03 to set AC1.
TEST(AcosCard, UserStageEnforcesTheFileAttributes) {
  AcosCardOptions options = Options("324", 2);
  options.file_count = 1;
  options.pin = FromHex("3132333435363738");
  AcosCard card(options);
  AcosTerminal t(card);
  RunSteps(t, {{"80A4000002FF04", "9000"},
               {"80D2000007 0804000000 AC00", "6982"},
               {"8020070008" + kIc, "9000"},
               // Read with the PIN, write with the issuer code and AC1.
               {"80D2000007 0804408200 AC00", "9000"},
               {"80A4000002 00AC", "9100"},
               {"80B2000008", "6982"},
               {"8020060008 3132333435363738", "9000"},
               {"80B2000008", "0000000000000000 9000"},
               {"80D2000001 01", "6982"},
               {"80A4000002FF03", "9000"},
               {"80D2050008 4143310000000000", "9000"},
               {"8020010008 4143310000000000", "9000"},
               {"80A4000002 00AC", "9100"},
               {"80D2000001 01", "9000"}});
  // Presented codes last until power-on only, so the file that was readable with the PIN a moment
  // ago is closed again.
  card.PowerOn();
  RunSteps(t, {{"80A4000002 00AC", "9100"}, {"80B2000001", "6982"}});
}

// The count starts at three, and the last digit of 63Cx is what remains. The early correct PIN
// matters: without the reset it causes, the wrong code after it would answer 63C1. Once at zero,
// even the correct PIN gets 6983.
TEST(AcosCard, WrongCodesCountDownThenBlock) {
  AcosCardOptions options = Options();
  options.pin = FromHex("3132333435363738");
  AcosCard card(options);
  AcosTerminal t(card);
  RunSteps(t, {{"8020060008 0000000000000000", "63C2"},
               {"8020060008 3132333435363738", "9000"},  // a right one restores the count
               {"8020060008 0000000000000000", "63C2"},
               {"8020060008 0000000000000000", "63C1"},
               {"8020060008 0000000000000000", "63C0"},
               {"8020060008 3132333435363738", "6983"},
               {"8020060008 0000000000000000", "6983"}});
  // A blocked code must stay blocked through a power-on, or anyone could get new attempts by
  // taking the card out and putting it back.
  card.PowerOn();
  EXPECT_EQ(t.Send("8020060008 3132333435363738"), "6983");
  // The issuer writes a new PIN, which comes with its attempts.
  RunSteps(t, {{"8020070008" + kIc, "9000"},
               {"80A4000002FF03", "9000"},
               {"80D2010008 3938373635343332", "9000"},
               {"8020060008 3938373635343332", "9000"}});
}

// The option is bit 04 in the first byte of FF02 and works at once, with no power-on. The card
// checks it before the PIN, hence 6966 first and 6982 only after the option is on. The last two
// steps show that the old PIN has really been replaced.
TEST(AcosCard, ChangePinNeedsTheOptionAndThePin) {
  AcosCardOptions options = Options("324", 0);
  options.pin = FromHex("3132333435363738");
  AcosCard card(options);
  AcosTerminal t(card);
  RunSteps(t, {{"8024000008 4142434445464748", "6966"},
               {"80A4000002FF02", "9000"},
               {"80D2000001 04", "9000"},
               {"8024000008 4142434445464748", "6982"},
               {"8020060008 3132333435363738", "9000"},
               {"8024000008 4142434445464748", "9000"},
               {"8020060008 3132333435363738", "63C2"},
               {"8020060008 4142434445464748", "9000"}});
}

// The two keys prove different sides. With the wrong Kt the card rejects the terminal and answers
// 63C2. With the wrong Kc the card is satisfied and answers 6108, but its 8-byte reply does not
// match what the terminal expects, so only proof_matches reveals the error.
TEST(AcosCard, MutualAuthenticationDerivesTheSessionKeyBothWays) {
  struct Case {
    const char* name;
    std::uint8_t options;
    Bytes card_kc, card_kt, terminal_kc, terminal_kt;
    const char* status;
    bool proof;
  };
  const Bytes other = FromHex("0102030405060708");
  // The right half is that of kKc3, so the case with the wrong Kc fails only if the left half
  // takes part in the computation.
  const Bytes other3 = FromHex("0102030405060708 C8C9CACBCCCDCECF");
  const Case cases[] = {
      {"DES", 0x00, kKc, kKt, kKc, kKt, "6108", true},
      {"DES, terminal with the wrong Kc", 0x00, kKc, kKt, other, kKt, "6108", false},
      {"DES, terminal with the wrong Kt", 0x00, kKc, kKt, kKc, other, "63C2", false},
      {"3DES", 0x02, kKc3, kKt3, kKc3, kKt3, "6108", true},
      {"3DES, wrong left half of Kc", 0x02, kKc3, kKt3, other3, kKt3, "6108", false},
      {"3DES, wrong left half of Kt", 0x02, kKc3, kKt3, kKc3, other3, "63C2", false},
  };
  for (const auto& c : cases) {
    AcosCardOptions options = Options();
    options.option_register = c.options;
    options.card_key = c.card_kc;
    options.terminal_key = c.card_kt;
    // Every case gets its own card, so a refused attempt does not lower the count that the next
    // case expects.
    AcosCard card(options);
    AcosTerminal t(card);
    EXPECT_EQ(t.Authenticate(c.terminal_kc, c.terminal_kt, kTerminalRandom), c.status) << c.name;
    EXPECT_EQ(t.proof_matches, c.proof) << c.name;
  }
}

TEST(AcosCard, WrongTerminalKeysBlockAuthentication) {
  AcosCardOptions options = Options();
  options.card_key = kKc;
  options.terminal_key = kKt;
  AcosCard card(options);
  AcosTerminal t(card);
  EXPECT_EQ(t.Authenticate(kKc, kKc, kTerminalRandom), "63C2");
  // Each challenge answers one attempt only.
  EXPECT_EQ(t.Send("8082000010 00000000000000000000000000000000"), "6985");
  // The correct keys restore the count, which is why the next wrong attempt answers 63C2 again.
  // Three failures in a row then block the card, and after that the correct keys are refused too.
  EXPECT_EQ(t.Authenticate(kKc, kKt, kTerminalRandom), "6108");
  EXPECT_EQ(t.Authenticate(kKc, kKc, kTerminalRandom), "63C2");
  EXPECT_EQ(t.Authenticate(kKc, kKc, kTerminalRandom), "63C1");
  EXPECT_EQ(t.Authenticate(kKc, kKc, kTerminalRandom), "63C0");
  EXPECT_EQ(t.Authenticate(kKc, kKt, kTerminalRandom), "6983");
}

// On this revision the right half of Kc lies in record 11 and that of Kt in record 12. The test
// looks at the stored records first and then proves through authentication that the card also
// reads its keys from there.
TEST(AcosCard, ShiftedRevisionKeepsTheRightHalvesOneRecordLower) {
  AcosCardOptions options = Options("308", 0);
  options.model.revision = {0x01, 0x00};
  options.option_register = 0x02;
  options.card_key = kKc3;
  options.terminal_key = kKt3;
  AcosCard card(options);
  EXPECT_EQ(ToHex(card.Stored(0xFF03).records[11]), "C8C9CACBCCCDCECF");
  EXPECT_EQ(ToHex(card.Stored(0xFF03).records[12]), "D8D9DADBDCDDDEDF");
  EXPECT_EQ(ToHex(card.Stored(0xFF03).records[13]), "0000000000000000");
  AcosTerminal t(card);
  EXPECT_EQ(t.Send("80A4000002FF00"), "9000");
  EXPECT_EQ(t.Send("80B2010008"), "41434F53030100089000");
  EXPECT_EQ(t.Authenticate(kKc3, kKt3, kTerminalRandom), "6108");
  EXPECT_TRUE(t.proof_matches);
  // Record 13 means nothing to this chip; record 12 is its Kt right half.
  RunSteps(t, {{"80A4000002FF03", "9000"}, {"80D20D0008 1111111111111111", "9000"}});
  // The overwritten record 13 must make no difference. The same write to record 12 below breaks
  // authentication at once, so the card takes the key halves from the file each time.
  EXPECT_EQ(t.Authenticate(kKc3, kKt3, kTerminalRandom), "6108");
  EXPECT_TRUE(t.proof_matches);
  RunSteps(t, {{"80A4000002FF03", "9000"}, {"80D20C0008 1111111111111111", "9000"}});
  EXPECT_EQ(t.Authenticate(kKc3, kKt3, kTerminalRandom), "63C2");
}

// Security option bits are numbered like the file attributes, so 40 is code 6. With it set, a PIN
// needs a session: before authentication even the correct one answers 6985.
TEST(AcosCard, CodesCanBePresentedUnderTheSessionKey) {
  AcosCardOptions options = Options();
  options.security_options = 0x40;  // the PIN
  options.pin = FromHex("3132333435363738");
  options.card_key = kKc;
  options.terminal_key = kKt;
  AcosCard card(options);
  AcosTerminal t(card);
  EXPECT_EQ(t.Send("8020060008 3132333435363738"), "6985");
  ASSERT_EQ(t.Authenticate(kKc, kKt, kTerminalRandom), "6108");
  // Inside the session the plain PIN is taken as a cryptogram and does not match, and that costs
  // an attempt like any wrong code.
  EXPECT_EQ(t.Send("8020060008 3132333435363738"), "63C2");
  const Block8 encrypted = Des(t.session_key).Encrypt(ToBlock8(FromHex("3132333435363738")));
  EXPECT_EQ(t.Send(Concat({FromHex("8020060008"), ToBytes(encrypted)})), FromHex("9000"));
}

// A personalised 324 with a record file and a binary file, after a mutual
// authentication; the terminal in the test wraps every command.
class AcosSecureMessaging : public ::testing::TestWithParam<bool> {
 protected:
  // The files are defined first because that needs the issuer code. The power-on then drops this
  // code, so no test passes on its strength, and authentication comes last because a power-on also
  // ends a session.
  AcosSecureMessaging() : card_(Make()), t_(card_) {
    RunSteps(t_, {{"8020070008" + kIc, "9000"},
                  {"80A4000002FF04", "9000"},
                  {"80D2000007 0804000000 0140", "9000"},  // read only under SM
                  {"80D2010007 0258000000 0280", "9000"}});
    card_.PowerOn();
    const bool triple = GetParam();
    EXPECT_EQ(t_.Authenticate(triple ? kKc3 : kKc, triple ? kKt3 : kKt, kTerminalRandom), "6108");
    EXPECT_TRUE(t_.proof_matches);
  }
  static AcosCardOptions Make() {
    AcosCardOptions options = Options("324", 2);
    options.file_count = 2;
    options.option_register = GetParam() ? 0x02 : 0x00;
    options.card_key = GetParam() ? kKc3 : kKc;
    options.terminal_key = GetParam() ? kKt3 : kKt;
    options.pin = FromHex("3132333435363738");
    return options;
  }

  AcosCard card_;
  AcosTerminal t_;
};

// Secure wraps a plain command, sends it and unwraps the answer. The file has 4 records of 8
// bytes, so record 4 is out of range. The plain commands in the middle matter: the secured PIN
// that follows them works only if they have not put the two sides' counters out of step.
TEST_P(AcosSecureMessaging, RecordsAndBinaryTravelWrapped) {
  EXPECT_EQ(t_.Send("80A4000002 0001"), "9100");
  EXPECT_EQ(t_.Secure("80D2010008 0102030405060708"), "9000");
  EXPECT_EQ(t_.Secure("80D2020003 AABBCC"), "9000");
  EXPECT_EQ(t_.Secure("80B2010008"), "01020304050607089000");
  EXPECT_EQ(t_.Secure("80B2020005"), "AABBCC00009000");
  EXPECT_EQ(t_.Secure("80B2040008"), "6A83");  // refusals come back protected too
  // A plain read of the file is refused; writing needs no SM.
  EXPECT_EQ(t_.Send("80B2010008"), "6987");
  EXPECT_EQ(t_.Send("80D2030001 77"), "9000");
  EXPECT_EQ(t_.Secure("8020060008 3132333435363738"), "9000");

  EXPECT_EQ(t_.Send("80A4000002 0002"), "9101");
  Bytes chunk(240);
  // The multiplier is odd, so the 240 bytes all differ even after being cut to 8 bits, and a
  // shifted or repeated block would show. At offset 0168, which is 360, the chunk ends exactly at
  // the file's end, 600.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(t_.Secure("80D00168F0" + ToHex(chunk)), "9000");
  EXPECT_EQ(t_.Secure("80B00168F0"), ToHex(chunk) + "9000");
  EXPECT_EQ(t_.Secure("80B00000F1"), "6700");  // more than one wrapped answer holds
  EXPECT_EQ(t_.Send("80B0016808"), ToHex(Bytes(chunk.begin(), chunk.begin() + 8)) + "9000");
}

TEST_P(AcosSecureMessaging, TheCardSeesOnlyCryptograms) {
  EXPECT_EQ(t_.Send("80A4000002 0001"), "9100");
  const Bytes wrapped = t_.Wrap(FromHex("80D2000008 5345435245543132"));
  const std::string text = ToHex(wrapped);
  EXPECT_EQ(text.find("5345435245543132"), std::string::npos);
  // One whole block: no padding, Lc 8 + 9, 14 bytes around the cryptogram.
  EXPECT_EQ(text.substr(0, 16), "8CD2000011870900");
  // The 5 header bytes are followed by 17: tag 87, length 09 and the padding count, 8 bytes of
  // cryptogram, then tag 8E, length 04 and a 4-byte MAC.
  EXPECT_EQ(wrapped.size(), 22u);
  const Bytes outer = t_.Send(wrapped);
  EXPECT_EQ(ToHex(outer), "610A");
  Bytes objects = t_.Send(FromHex("80C000000A"));
  // Drops the plain status of the GET RESPONSE itself. The status of the wrapped command lies
  // inside the protected objects, and Unwrap returns that one.
  objects.resize(objects.size() - 2);
  EXPECT_EQ(ToHex(t_.Unwrap(Bytes(wrapped.begin(), wrapped.begin() + 4), objects)), "9000");
  EXPECT_TRUE(t_.mac_ok);
  EXPECT_EQ(t_.Secure("80B2000008"), "53454352455431329000");
}

// Each spoiled command is followed by a good read that must still return 0102. This checks two
// things at once: the refused command wrote nothing, and the counters on both sides still agree.
TEST_P(AcosSecureMessaging, BadMacsAreRefusedAndTheSessionGoesOn) {
  EXPECT_EQ(t_.Send("80A4000002 0001"), "9100");
  EXPECT_EQ(t_.Secure("80D2000002 0102"), "9000");
  Bytes spoiled = t_.Wrap(FromHex("80D2000002 FFFF"));
  spoiled.back() ^= 0x01;
  EXPECT_EQ(t_.Send(spoiled), FromHex("6988"));
  // Both sides counted the refused command, so the next one checks out and
  // the refused write left no trace.
  EXPECT_EQ(t_.Secure("80B2000002"), "01029000");

  Bytes no_mac = t_.Wrap(FromHex("80B2000002"));
  no_mac.resize(no_mac.size() - 6);
  // The removed 6 bytes are the whole MAC object, and the length byte is corrected to match. The
  // card therefore refuses the command for its missing MAC and not for a wrong length.
  no_mac[4] = static_cast<std::uint8_t>(no_mac.size() - 5);
  EXPECT_EQ(t_.Send(no_mac), FromHex("6987"));
  EXPECT_EQ(t_.Secure("80B2000002"), "01029000");

  // A cryptogram object that is not a padding count and whole blocks.
  Bytes malformed = t_.Wrap(FromHex("80D2000002 0304"));
  // Byte 6 is the length of the cryptogram object, 09 for one padding count and one block. With 08
  // only 7 bytes of cryptogram are left, which is no whole block.
  malformed[6] = 0x08;
  EXPECT_EQ(t_.Send(malformed), FromHex("6988"));
  EXPECT_EQ(t_.Secure("80B2000002"), "01029000");

  // After a new power-on the old session is gone.
  card_.PowerOn();
  EXPECT_EQ(t_.Send(t_.Wrap(FromHex("80B2000002"))), FromHex("6985"));
}

TEST_P(AcosSecureMessaging, ResponseMacCoversTheCounter) {
  EXPECT_EQ(t_.Send("80A4000002 0001"), "9100");
  const Bytes wrapped = t_.Wrap(FromHex("80B2000002"));
  const Bytes outer = t_.Send(wrapped);
  // Has to stop the test on failure, because outer[1], the number of bytes waiting, is read next.
  ASSERT_EQ(outer.size(), 2u);
  Bytes objects = t_.Send(Bytes{0x80, 0xC0, 0x00, 0x00, outer[1]});
  objects.resize(objects.size() - 2);
  // Unwrapping with the counter one step off fails the MAC.
  t_.sequence[7] ^= 0x01;
  t_.Unwrap(Bytes(wrapped.begin(), wrapped.begin() + 4), objects);
  EXPECT_FALSE(t_.mac_ok);
}

INSTANTIATE_TEST_SUITE_P(DesAndTripleDes, AcosSecureMessaging, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "TripleDes" : "Des"; });

// The purse of a 324 in manufacturing stage (every file open), set up the
// way a terminal initialises one, with four keys.
struct PurseSetup {
  // Leave bit 02 clear here: Build adds it for the triple-DES runs, and setting it by hand would
  // put a DES run into the wrong mode.
  std::uint8_t options = 0;
  std::uint8_t manufacturer = 0;
};

class AcosPurseTest : public ::testing::TestWithParam<bool> {
 protected:
  // Every test starts with a purse without options. One that needs options calls Build again,
  // which replaces both card and terminal and so also discards any session or transaction.
  void SetUp() override { Build({}); }

  // The account file keeps two copies of the balance, records 0 and 1 and records 2 and 3. In each
  // pair the third byte of the second record is the sum of the six bytes before it plus one: 00 +
  // 00 + 03 + E8 + 00 + 00 + 1 = EC. Anyone who changes the balance or counter here must recompute
  // it.
  void Build(PurseSetup setup) {
    AcosCardOptions options = Options("324", 0);
    options.option_register = static_cast<std::uint8_t>(setup.options | (Triple() ? 0x02 : 0));
    options.manufacturer_options = setup.manufacturer;
    options.card_key = Triple() ? kKc3 : kKc;
    options.terminal_key = Triple() ? kKt3 : kKt;
    options.pin = FromHex("3132333435363738");
    card_ = std::make_unique<AcosCard>(options);
    // The terminal works on the card it was built with, so after a rebuild it must be replaced
    // too, and only once the new card exists.
    t_ = std::make_unique<AcosTerminal>(*card_);
    RunSteps(*t_, {{"80A4000002FF06", "9000"}});
    for (std::uint8_t k = 0; k < 4; ++k) {
      const Bytes key = Key(k);
      // DES keys in records 0-3; triple-DES right halves there and left
      // halves in 4-7.
      const Bytes right(key.end() - 8, key.end());
      // For an 8-byte key the last eight bytes are the whole key, so this one write serves both
      // modes.
      EXPECT_EQ(t_->Send(Concat({Bytes{0x80, 0xD2, k, 0x00, 0x08}, right})), FromHex("9000"));
      if (Triple()) {
        EXPECT_EQ(t_->Send(Concat({Bytes{0x80, 0xD2, static_cast<std::uint8_t>(k + 4), 0x00, 0x08},
                                   Bytes(key.begin(), key.begin() + 8)})),
                  FromHex("9000"));
      }
    }
    // Balance 1000, maximum 5000, identifier 0x11223344.
    RunSteps(*t_, {{"80A4000002FF05", "9000"},
                   {"80D2000004 000003E8", "9000"},
                   {"80D2020004 000003E8", "9000"},
                   {"80D2010004 0000EC00", "9000"},
                   {"80D2030004 0000EC00", "9000"},
                   {"80D2040004 00138800", "9000"},
                   {"80D2050004 44332211", "9000"},
                   {"80D2060004 C0C0C0C0", "9000"},
                   {"80D2070004 D0D0D0D0", "9000"}});
  }

  bool Triple() const { return GetParam(); }
  Bytes Key(std::uint8_t k) const {
    Bytes key = FromHex(Triple() ? "1011121314151617 2021222324252627" : "1011121314151617");
    // Moves every byte by 40 hex per key number. With k up to 3 the largest byte is 27 + C0 = E7,
    // so nothing wraps. The keys differ in high bits, which matters because DES ignores the lowest
    // bit of each key byte.
    for (auto& b : key) b = static_cast<std::uint8_t>(b + 0x40 * k);
    return key;
  }

  struct Inquiry {
    std::string status;
    Bytes answer;
    bool mac_ok = false;
  };
  // The session key given encrypts the expected MAC.
  Inquiry Inquire(std::uint8_t k, bool long_mac = false, const Bytes& session_key = {}) {
    const Bytes random = FromHex("A1B2C3D4");
    Inquiry inquiry;
    inquiry.status = ToHex(t_->Send(Concat({Bytes{0x80, 0xE4, k, 0x00, 0x04}, random})));
    // A refusal leaves the answer empty and mac_ok false. Callers that index into the answer rely
    // on the card having accepted the inquiry.
    if (inquiry.status != "6119") return inquiry;
    inquiry.answer = t_->Send(FromHex("80C0000019"));
    // The answer holds the MAC in bytes 0-3, transaction type in 4, balance in 5-7, identifier in
    // 8-11, counter in 12-13, maximum in 14-16, then the credit and debit references of 4 bytes
    // each. The MAC input is the random, bytes 4 to 13, two zero bytes and both references, 24
    // bytes in all.
    Bytes input =
        Concat({random, Bytes(inquiry.answer.begin() + 4, inquiry.answer.begin() + 14),
                FromHex("0000"), Bytes(inquiry.answer.begin() + 17, inquiry.answer.begin() + 25)});
    // The short form ends before the references: 4 + 10 + 2 = 16 bytes, two DES blocks in place of
    // three.
    if (!long_mac) input.resize(16);
    Block8 mac = PurseMac(Key(k), input);
    // The full 8-byte MAC is encrypted before it is cut to 4 bytes. The other order would not give
    // a whole block to encrypt.
    if (!session_key.empty()) mac = Des(session_key).Encrypt(mac);
    inquiry.mac_ok = std::equal(mac.begin(), mac.begin() + 4, inquiry.answer.begin());
    return inquiry;
  }

  // Uses the short MAC and no session key, so it suits only purses built without those options.
  // The balance is three bytes, high byte first: 00 03 E8 is 1000.
  std::uint32_t Balance() {
    const Inquiry inquiry = Inquire(0);
    EXPECT_TRUE(inquiry.mac_ok);
    return static_cast<std::uint32_t>(inquiry.answer[5]) << 16 |
           static_cast<std::uint32_t>(inquiry.answer[6]) << 8 | inquiry.answer[7];
  }

  // The transaction MAC a terminal computes from a fresh inquiry.
  Bytes TransactionMac(std::uint8_t ins, std::uint8_t key, std::uint32_t amount,
                       std::size_t reference_at, const Bytes& session_key = {}) {
    const Inquiry inquiry = Inquire(key);
    const Bytes& a = inquiry.answer;
    // A transaction is signed with the number it will get, one above the counter just read: 0000
    // becomes 0001. The cast makes FFFF wrap to 0000, a case the test of the exhausted counter
    // runs into.
    const auto counter = static_cast<std::uint16_t>((a[12] << 8 | a[13]) + 1);
    // The reference is the one stored on the card, picked by its position in the answer: 17 for
    // credit, 21 for debit and revoke. It is not the new reference that the command itself
    // carries.
    const Bytes input = Concat(
        {Bytes{ins}, Amount(amount),
         Bytes(a.begin() + static_cast<std::ptrdiff_t>(reference_at),
               a.begin() + static_cast<std::ptrdiff_t>(reference_at) + 4),
         Bytes(a.begin() + 8, a.begin() + 12),
         Bytes{static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)}});
    Block8 mac = PurseMac(Key(key), input);
    if (!session_key.empty()) mac = Des(session_key).Encrypt(mac);
    return Bytes(mac.begin(), mac.begin() + 4);
  }

  static Bytes Amount(std::uint32_t amount) {
    return {static_cast<std::uint8_t>(amount >> 16), static_cast<std::uint8_t>(amount >> 8),
            static_cast<std::uint8_t>(amount)};
  }

  // Credits use key 1. The length 0B covers 4 bytes of MAC, 3 of amount and 4 of new reference.
  std::string Credit(std::uint32_t amount, const Bytes& session_key = {}) {
    const Bytes mac = TransactionMac(0xE2, 1, amount, 17, session_key);
    return ToHex(
        t_->Send(Concat({FromHex("80E200000B"), mac, Amount(amount), FromHex("C0C0C0C0")})));
  }

  // Debits use key 0. P1 asks for a certificate, in which case the card answers 6104 and not 9000,
  // and the four bytes must be fetched separately.
  std::string Debit(std::uint32_t amount, bool certificate, const Bytes& session_key = {}) {
    const Bytes mac = TransactionMac(0xE6, 0, amount, 21, session_key);
    return ToHex(t_->Send(
        Concat({Bytes{0x80, 0xE6, static_cast<std::uint8_t>(certificate ? 1 : 0), 0x00, 0x0B}, mac,
                Amount(amount), FromHex("D0D0D0D0")})));
  }

  std::unique_ptr<AcosCard> card_;
  std::unique_ptr<AcosTerminal> t_;
};

// The MAC is left out of the literal because it differs with each of the four keys, while the
// account data must be the same for all. Key number 4 is the first one out of range.
TEST_P(AcosPurseTest, InquiryMacCoversTheRandomAndTheAccount) {
  for (std::uint8_t k = 0; k < 4; ++k) {
    const Inquiry inquiry = Inquire(k);
    ASSERT_EQ(inquiry.status, "6119");
    EXPECT_TRUE(inquiry.mac_ok) << int{k};
    EXPECT_EQ(ToHex(Bytes(inquiry.answer.begin() + 4, inquiry.answer.end())),
              "00"
              "0003E8"
              "44332211"
              "0000"
              "001388"
              "C0C0C0C0"
              "D0D0D0D0"
              "9000");
  }
  EXPECT_EQ(t_->Send("80E4040004 A1B2C3D4"), "6A86");
  EXPECT_EQ(t_->Send("80E4000003 A1B2C3"), "6700");
}

// The same answer is checked against both forms. The short one has to fail, otherwise the test
// could not tell whether the option changed anything.
TEST_P(AcosPurseTest, LongInquiryMacAlsoCoversTheReferences) {
  Build({0, 0x40});
  EXPECT_FALSE(Inquire(2, false).mac_ok);
  EXPECT_TRUE(Inquire(2, true).mac_ok);
}

TEST_P(AcosPurseTest, CreditDebitAndRevokeKeepTheBooks) {
  Build({0x20, 0});
  EXPECT_EQ(Credit(500), "9000");
  EXPECT_EQ(Balance(), 1500u);
  EXPECT_EQ(Inquire(0).answer[4], 0x03);
  // The counter stands at 1 although several inquiries have run by now, so inquiries do not count
  // as transactions.
  EXPECT_EQ(Inquire(0).answer[13], 0x01);

  // The certificate seals the new balance, the amount, the counter and the
  // terminal reference under the debit key.
  ASSERT_EQ(Debit(200, true), "6104");
  const Bytes certificate = t_->Send(FromHex("80C0000004"));
  const Block8 expected = PurseMac(Key(0), FromHex("01 000514 0000C8 0002 D0D0D0D0"));
  EXPECT_EQ(ToHex(certificate), ToHex(Bytes(expected.begin(), expected.begin() + 4)) + "9000");
  EXPECT_EQ(Balance(), 1300u);
  EXPECT_EQ(Debit(100, false), "9000");
  EXPECT_EQ(Balance(), 1200u);

  // The command carries only the MAC, with neither amount nor reference, so the card has to
  // remember the last debit by itself. The terminal signs with key 3 and that amount, 100, and the
  // balance goes from 1200 back to 1300.
  const Bytes revoke = TransactionMac(0xE8, 3, 100, 21);
  EXPECT_EQ(t_->Send(Concat({FromHex("80E8000004"), revoke})), FromHex("9000"));
  EXPECT_EQ(Balance(), 1300u);
  EXPECT_EQ(Inquire(0).answer[4], 0x02);
  // Nothing left to take back.
  EXPECT_EQ(t_->Send(Concat({FromHex("80E8000004"), TransactionMac(0xE8, 3, 100, 21)})),
            FromHex("6985"));
}

TEST_P(AcosPurseTest, RefusesWhatTheBooksCannotTake) {
  // The limits are inclusive. From 1000, a debit of 1001 is one too many, a credit of 4001 would
  // give 5001 against a maximum of 5000, and a credit of 4000 lands exactly on it.
  EXPECT_EQ(Debit(1001, false), "6B20");
  EXPECT_EQ(Credit(4001), "6B20");
  EXPECT_EQ(Credit(4000), "9000");
  EXPECT_EQ(Balance(), 5000u);
  // A MAC under the wrong key, and a revoke the options do not allow.
  const Bytes mac = TransactionMac(0xE2, 0, 1, 17);
  EXPECT_EQ(t_->Send(Concat({FromHex("80E200000B"), mac, Amount(1), FromHex("C0C0C0C0")})),
            FromHex("6982"));
  EXPECT_EQ(Debit(10, false), "9000");
  EXPECT_EQ(t_->Send(Concat({FromHex("80E8000004"), TransactionMac(0xE8, 3, 10, 21)})),
            FromHex("6966"));
  EXPECT_EQ(Balance(), 4990u);

  // A counter at its end takes nothing more.
  RunSteps(*t_, {{"80A4000002FF05", "9000"},
                 {"80D2000004 000003E8", "9000"},
                 {"80D2010004 FFFFEA00", "9000"},
                 {"80D2020004 000003E8", "9000"},
                 {"80D2030004 FFFFEA00", "9000"}});
  // Both copies were set to counter FFFF, so the card has no lower one to fall back on. Inquiries
  // still work in this state; only transactions are refused.
  EXPECT_EQ(Debit(1, false), "6F10");
  EXPECT_EQ(Inquire(0).answer[12], 0xFF);
}

TEST_P(AcosPurseTest, TornCopyLeavesTheOtherStanding) {
  EXPECT_EQ(Credit(10), "9000");  // into the second copy
  // Writing 55 over the first counter byte breaks the checksum of the copy that holds the credit.
  // The card then falls back to the older copy, so the balance is 1000 again and not 1010.
  // Damaging that one as well leaves no valid copy, and even an inquiry is refused.
  RunSteps(*t_, {{"80A4000002FF05", "9000"}, {"80D2030001 55", "9000"}});
  EXPECT_EQ(Balance(), 1000u);
  RunSteps(*t_, {{"80A4000002FF05", "9000"}, {"80D2010001 55", "9000"}});
  EXPECT_EQ(t_->Send("80E4000004 A1B2C3D4"), "6985");
}

TEST_P(AcosPurseTest, OptionsPutMacsUnderTheSessionKey) {
  Build({0xD0, 0});  // inquiry and transactions under the session, debit with PIN
  EXPECT_EQ(t_->Send("80E4000004 A1B2C3D4"), "6985");
  ASSERT_EQ(t_->Authenticate(Triple() ? kKc3 : kKc, Triple() ? kKt3 : kKt, kTerminalRandom),
            "6108");
  const Bytes session = t_->session_key;
  EXPECT_FALSE(Inquire(1).mac_ok);
  EXPECT_TRUE(Inquire(1, false, session).mac_ok);
  // The MAC is correct for a card without the option, so only the missing encryption under the
  // session key can be the reason for 6982.
  EXPECT_EQ(Credit(5), "6982");
  EXPECT_EQ(Credit(5, session), "9000");
  EXPECT_EQ(Debit(5, false, session), "6982");  // no PIN yet
  EXPECT_EQ(t_->Send("8020060008 3132333435363738"), "9000");
  ASSERT_EQ(Debit(5, true, session), "6104");
  // Balance 1000 + 5 - 5 is 03E8 and the counter is 2: the refused credit and debit have used up
  // no numbers. The certificate is encrypted under the session key like the other MACs.
  const Block8 expected =
      Des(session).Encrypt(PurseMac(Key(0), FromHex("01 0003E8 000005 0002 D0D0D0D0")));
  EXPECT_EQ(ToHex(t_->Send(FromHex("80C0000004"))),
            ToHex(Bytes(expected.begin(), expected.begin() + 4)) + "9000");
}

INSTANTIATE_TEST_SUITE_P(DesAndTripleDes, AcosPurseTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "TripleDes" : "Des"; });

// Option 01 is what makes FF05 exist on this version. Only the first balance copy is written, with
// 64 + 1 = 65 as its checksum. The second stays all zeros, which the checksum rule rejects, so the
// card must work from the first.
TEST(AcosCard, Acos2DebitsWithoutCertificate) {
  AcosCardOptions options = Options("acos2", 0);
  options.option_register = 0x01;
  AcosCard card(options);
  AcosTerminal t(card);
  RunSteps(t, {{"80A4000002FF05", "9000"},
               {"80D2000004 00000064", "9000"},
               {"80D2010004 00006500", "9000"},
               {"80D2040004 00100000", "9000"},
               {"80A4000002FF06", "9000"},
               {"80D2040008 0000000000000000", "6A83"}});  // no triple-DES halves
  const Block8 mac = PurseMac(Bytes(8, 0), FromHex("E6 000001 00000000 00000000 0001"));
  const Bytes command = Concat(
      {FromHex("80E600000B"), Bytes(mac.begin(), mac.begin() + 4), FromHex("000001 00000000")});
  // Only P1 changes, which the MAC does not cover. The certificate request goes first, and the
  // same MAC is still accepted afterwards, so the refusal has not moved the counter.
  Bytes with_certificate = command;
  with_certificate[2] = 0x01;
  EXPECT_EQ(t.Send(with_certificate), FromHex("6A86"));
  EXPECT_EQ(t.Send(command), FromHex("9000"));
}

TEST(AcosCard, RegistrySettingsBuildTheCard) {
  const auto& registry = CardRegistry::Builtin();
  ASSERT_TRUE(registry.Has("acos3"));
  // Settings arrive as text and are then checked through APDUs. FF02 must read 02000280: the
  // options, an untouched byte, two files and the bit that puts the card in stage 2.
  const auto card = registry.Create("acos3", {{"version", "316"},
                                              {"serial", "0102030405060708"},
                                              {"stage", "2"},
                                              {"files", "2"},
                                              {"options", "0x02"},
                                              {"kt", "00112233445566778899AABBCCDDEEFF"}});
  EXPECT_EQ(ToHex(card->Apdu(FromHex("80A4000002FF00"))), "9000");
  EXPECT_EQ(ToHex(card->Apdu(FromHex("80B2000008"))), "01020304050607089000");
  EXPECT_EQ(ToHex(card->Apdu(FromHex("80B2010008"))), "41434F53030107109000");
  EXPECT_EQ(ToHex(card->Apdu(FromHex("80A4000002FF02"))), "9000");
  EXPECT_EQ(ToHex(card->Apdu(FromHex("80B2000004"))), "020002809000");
  EXPECT_EQ(card->Atr()[16], 2);

  struct Bad {
    std::map<std::string, std::string> params;
    const char* message;
  };
  const Bad bad[] = {
      {{{"version", "400"}}, "version: \"400\" is none of acos2|308|316|324|332|364|372|3256"},
      {{{"kc", "0011"}}, "kc: must be 8 or 16 bytes"},
      {{{"stage", "3"}}, "stage: must be 0, 1 or 2"},
      {{{"files", "32"}}, "files: at most 31"},
      {{{"revision", "01"}}, "revision: must be 2 bytes"},
      {{{"pin", "31323334"}}, "pin: must be 8 bytes"},
      {{{"attempts", "0"}}, "attempts: 1 to 15"},
      {{{"colour", "red"}}, "no setting \"colour\""},
  };
  // Each entry sets one value only, so the message can come from nothing else. It is looked for as
  // a part of the text, which leaves room for context around it. If nothing is thrown, ADD_FAILURE
  // records that without ending the loop.
  for (const auto& b : bad) {
    try {
      registry.Create("acos3", b.params);
      ADD_FAILURE() << b.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace pcsc1c::vcard
