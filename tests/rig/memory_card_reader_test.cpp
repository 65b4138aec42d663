// The ACR38 and ACS CCID firmware in front of the memory chips, as the
// terminal sees them: each case is one rule, run on a fresh card as the
// pseudo-APDUs it sends and the answers it gets.
#include "vcard/memory_card_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "vcard/card_registry.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;

// A command, or "power" for a power cycle of the card.
struct Step {
  // Hex digits, with spaces only for the reader; FromHex turns them into the bytes sent.
  std::string command;
  // Response data followed by the status word. It stays empty for a power step, where nothing is
  // compared.
  std::string answer;
};

// One scenario, whose steps share a card: a code presented, a counter run down or a byte written
// in one step still holds in the next. Reordering steps therefore changes what the later ones must
// answer.
struct Rule {
  // Becomes part of the GoogleTest name, so it must be unique and made of letters and digits only.
  const char* name;
  // The type name for the registry. The test also picks code and memory contents by it.
  const char* type;
  // Selects the firmware, which changes what the same command means. FFB0 with length 0 reads the
  // protection memory of an SLE4442 behind acr38, but all 256 bytes behind ccid.
  const char* reader;
  std::vector<Step> steps;
};

// GoogleTest finds this by argument lookup and prints the name when it shows a parameter, where it
// would otherwise dump the raw bytes of the struct.
void PrintTo(const Rule& rule, std::ostream* os) { *os << rule.name; }

// Not hex, so the loop must catch it before the command is converted.
constexpr const char* kPower = "power";
// The CCID firmware serves a memory card once its type is selected.
const Step kSelect4442 = {"FFA4000001 06", "9000"};
// 05 selects the SLE4428 and 06 the SLE4442. Choosing the type that is not inserted also answers
// 9000; only the commands after it fail, with 6A81. Both constants must stay above kRules, which
// copies them while it is initialised, in order of definition.
const Step kSelect4428 = {"FFA4000001 05", "9000"};

// The error counter loses one bit per wrong code: 07, 03, 01, 00 on the SLE4442, and eight steps
// from FF to 00 on the SLE4428. At 00 even the right code is refused, and before that it refills
// the counter. A protected byte has its bit cleared, lowest bit first: byte 0 alone gives
// FEFFFFFF, and byte 16 as well gives FEFFFEFF. Protecting takes effect only where the offered
// value equals the stored one. Writing a different value to a protected byte answers 6581, writing
// the same value 9000.
const Rule kRules[] = {
    // ACR38 firmware, SLE4442.
    {"Acr38Sle4442ReadsWithoutCode",
     "sle4442",
     "acr38",
     {{"FFB0000004", "A2131091 9000"},
      {"FFB000FE02", "FFFF 9000"},
      {"FFB000FF02", "6B00"},
      {"FFB0010001", "6B00"},
      {"FFB00000", "6700"}}},
    {"Acr38Sle4442LengthZeroReadsTheProtectionMemory",
     "sle4442",
     "acr38",
     {{"FFB0000000", "FEFFFFFF 9000"}, {"FFB0000100", "6A86"}}},
    {"Acr38Sle4442WriteNeedsTheCode",
     "sle4442",
     "acr38",
     {{"FFD0001002 AABB", "6982"},
      {"FFB0001002", "FFFF 9000"},
      {"FF20000003 112233", "07112233 9000"},
      {"FFD0001002 AABB", "9000"},
      {"FFB0000F04", "FFAABBFF 9000"}}},
    {"Acr38Sle4442WrongCodesCountDownToBlocked",
     "sle4442",
     "acr38",
     {{"FF20000003 000000", "03000000 9000"},
      {"FF20000003 000000", "01000000 9000"},
      {"FF20000003 000000", "00000000 9000"},
      {"FF20000003 112233", "00000000 9000"},
      {"FFD0001001 00", "6983"},
      {"FFD2000103 445566", "6983"},
      {"FFD1000001 A2", "6983"},
      {"FFB0001001", "FF 9000"}}},
    {"Acr38Sle4442RightCodeRefillsTheCounter",
     "sle4442",
     "acr38",
     {{"FF20000003 000000", "03000000 9000"},
      {"FF20000003 000000", "01000000 9000"},
      {"FF20000003 112233", "07112233 9000"},
      {"FF20000003 000000", "03000000 9000"}}},
    {"Acr38Sle4442CodeOfTheWrongLength",
     "sle4442",
     "acr38",
     {{"FF20000002 1122", "6700"},
      {"FF20000004 11223344", "6700"},
      {"FF20000103 112233", "6A86"},
      {"FF20000003 112233", "07112233 9000"}}},
    {"Acr38Sle4442PowerOffForgetsTheCode",
     "sle4442",
     "acr38",
     {{"FF20000003 112233", "07112233 9000"},
      {"FFD0002001 01", "9000"},
      {kPower, ""},
      {"FFD0002001 02", "6982"},
      {"FFB0002001", "01 9000"}}},
    {"Acr38Sle4442ChangeCode",
     "sle4442",
     "acr38",
     {{"FFD2000103 445566", "6982"},
      {"FF20000003 112233", "07112233 9000"},
      {"FFD2000003 445566", "6A86"},
      {"FFD2000102 4455", "6700"},
      {"FFD2000103 445566", "9000"},
      {kPower, ""},
      {"FF20000003 112233", "03000000 9000"},
      {"FF20000003 445566", "07445566 9000"}}},
    {"Acr38Sle4442ProtectionComparesAndStays",
     "sle4442",
     "acr38",
     {{"FF20000003 112233", "07112233 9000"},
      {"FFD0001002 AABB", "9000"},
      // Byte 16 offered with its value, byte 17 with another one.
      {"FFD1001002 AA00", "9000"},
      {"FFB0000000", "FEFFFEFF 9000"},
      {"FFD0001002 0000", "6581"},
      {"FFB0001002", "AABB 9000"},
      {"FFD0001002 AA00", "9000"},
      {"FFD1001F02 FFFF", "6B00"},
      {kPower, ""},
      {"FF20000003 112233", "07112233 9000"},
      {"FFB0000000", "FEFFFEFF 9000"}}},
    {"Acr38Sle4442HasNoCcidCommands",
     "sle4442",
     "acr38",
     {{"FFA4000001 06", "6D00"}, {"FFB2000004", "6D00"}, {"FFCA000000", "6A81"}}},

    // ACR38 firmware, SLE4428.
    {"Acr38Sle4428ReadsWithB2AndWithProtectionBitsWithB0",
     "sle4428",
     "acr38",
     {{"FFB2000003", "C0C1FF 9000"},
      {"FFB203FD03", "FF0000 9000"},
      {"FFB203FF02", "6B00"},
      {"FFB0000101", "C1 01 9000"},
      {"FFB000000A", "C0C1FFFFFFFFFFFFFFFF FE03 9000"}}},
    {"Acr38Sle4428WrongCodesCountDownToBlocked",
     "sle4428",
     "acr38",
     {{"FF20000002 0000", "7F0000 9000"},
      {"FF20000002 0000", "3F0000 9000"},
      {"FF20000002 0000", "1F0000 9000"},
      {"FF20000002 0000", "0F0000 9000"},
      {"FF20000002 0000", "070000 9000"},
      {"FF20000002 0000", "030000 9000"},
      {"FF20000002 0000", "010000 9000"},
      {"FFB203FD01", "01 9000"},
      {"FF20000002 0000", "000000 9000"},
      {"FF20000002 1234", "000000 9000"},
      {"FFD0000001 00", "6983"},
      {"FFD1000101 C1", "6983"}}},
    {"Acr38Sle4428CodeOpensTheSessionAndShowsItself",
     "sle4428",
     "acr38",
     {{"FFD0010001 00", "6982"},
      {"FF20000002 1234", "FF1234 9000"},
      {"FFB203FD03", "FF1234 9000"},
      {"FFD0010001 00", "9000"},
      {"FF20000003 123400", "6700"},
      {kPower, ""},
      {"FFD0010001 01", "6982"}}},
    {"Acr38Sle4428ChangesTheCodeByWritingIt",
     "sle4428",
     "acr38",
     {{"FF20000002 1234", "FF1234 9000"},
      {"FFD003FD03 FF5678", "9000"},
      {kPower, ""},
      {"FF20000002 1234", "7F0000 9000"},
      {"FF20000002 5678", "FF5678 9000"}}},
    {"Acr38Sle4428ProtectsByteByByte",
     "sle4428",
     "acr38",
     {{"FF20000002 1234", "FF1234 9000"},
      {"FFD1000101 00", "9000"},
      {"FFB0000101", "C1 01 9000"},
      {"FFD1000101 C1", "9000"},
      {"FFB0000101", "C1 00 9000"},
      {"FFD0000002 C000", "6581"},
      {"FFD0000003 C0C155", "9000"},
      {"FFB2000003", "C0C155 9000"},
      {"FFD103FF01 34", "9000"},
      {"FFB003FF01", "34 00 9000"},
      {"FFD1040001 00", "6B00"}}},

    // ACS CCID firmware, SLE4442.
    {"CcidSle4442NeedsItsCardTypeSelected",
     "sle4442",
     "ccid",
     {{"FFB0000004", "6A81"},
      {"FF20000003 112233", "6A81"},
      {"FFA4000001 05", "9000"},
      {"FFB0000004", "6A81"},
      {"FFA4000001 08", "6A80"},
      {"FFA4000101 06", "6A86"},
      {"FFA4000002 0600", "6700"},
      kSelect4442,
      {"FFB0000004", "A2131091 9000"}}},
    {"CcidSle4442SelectingPowersTheCardUp",
     "sle4442",
     "ccid",
     {kSelect4442,
      {"FF20000003 112233", "9007"},
      {"FFD0002001 01", "9000"},
      kSelect4442,
      {"FFD0002001 02", "6982"}}},
    {"CcidSle4442AnswersTheCodeWithTheCounterInSw2",
     "sle4442",
     "ccid",
     {kSelect4442,
      {"FF20000003 000000", "6303"},
      {"FF20000003 112233", "9007"},
      {"FF20000003 000000", "6303"},
      {"FF20000003 000000", "6301"},
      {"FF20000003 000000", "6300"},
      {"FF20000003 112233", "6300"},
      {"FFD0000001 00", "6983"}}},
    {"CcidSle4442ReadsProtectionWithB2",
     "sle4442",
     "ccid",
     {kSelect4442,
      {"FFB2000004", "FEFFFFFF 9000"},
      {"FFB2000002", "6C04"},
      {"FFB2000104", "6A86"},
      {"FF20000003 112233", "9007"},
      {"FFD1000020 A2131091" + std::string(56, '0'), "9000"},
      {"FFB2000004", "F0FFFFFF 9000"}}},
    {"CcidSle4442WritesChangesCodeAndReadsWholeCard",
     "sle4442",
     "ccid",
     {kSelect4442,
      {"FF20000003 112233", "9007"},
      {"FFD0008080 " + std::string(256, 'A'), "9000"},
      {"FFB0000000", "A2131091" + std::string(248, 'F') + std::string(256, 'A') + "9000"},
      {"FFD2000103 010203", "9000"},
      kSelect4442,
      {"FF20000003 010203", "9007"}}},

    // ACS CCID firmware, SLE4428.
    {"CcidSle4428ReadsWithB0AndProtectionBitsWithB2",
     "sle4428",
     "ccid",
     {{"FFB0000003", "6A81"},
      {"FFA4000001 06", "9000"},
      {"FFB0000003", "6A81"},
      kSelect4428,
      {"FFB0000003", "C0C1FF 9000"},
      {"FFB2000101", "01 9000"},
      {"FFB2000010", "FEFF 9000"},
      {"FFB203FF02", "6B00"},
      {"FFB003FF00", "6B00"}}},
    {"CcidSle4428AnswersTheCodeWithFiveBytes",
     "sle4428",
     "ccid",
     {kSelect4428,
      {"FF20000002 0000", "7F0000 9000"},
      {"FF20000002 1234", "FF1234 9000"},
      {"FFD1000101 C1", "9000"},
      {"FFB2000101", "00 9000"},
      {"FFD0000101 00", "6581"},
      {"FFD000FF02 0102", "9000"},
      {"FFB000FE04", "FF0102FF 9000"}}},
};

// Holds no state. The card is built in the test body, so nothing carries over from one rule to
// another.
class MemoryReaderTest : public ::testing::TestWithParam<Rule> {};

// Builds the card for one rule, powers it up and plays the steps in order, comparing data and
// status word together. A mismatch is recorded without stopping, so one wrong answer can bring
// further failures in steps that rely on the state it should have left.
TEST_P(MemoryReaderTest, AnswersAsTheFirmwareDoes) {
  const Rule& rule = GetParam();
  // Bytes the terminal can tell apart from the erased state, and byte 0
  // protected from the start.
  const bool sle4442 = std::string(rule.type) == "sle4442";
  // The code has three bytes on the SLE4442 and two on the SLE4428, and the rules present exactly
  // these values as the right one. The memory setting fills only the first bytes; the rules expect
  // FF in those behind it, apart from the SLE4428's last three, which hold its counter and code.
  const std::map<std::string, std::string> params = {{"reader", rule.reader},
                                                     {"psc", sle4442 ? "112233" : "1234"},
                                                     {"memory", sle4442 ? "A2131091" : "C0C1"},
                                                     {"protect", "0"}};
  // A new card per rule, since several rules block the card or change its code for good.
  auto card = CardRegistry::Builtin().Create(rule.type, params);
  card->PowerOn();
  for (const Step& step : rule.steps) {
    if (step.command == kPower) {
      // Off and on again ends the session: a code accepted earlier no longer counts, while written
      // bytes, protection bits and a changed code remain. The continue skips the comparison, as
      // there is no response.
      card->PowerOff();
      card->PowerOn();
      continue;
    }
    // The expected text goes through FromHex and ToHex as well, which removes its spaces, and a
    // failure then shows both sides as hex.
    EXPECT_EQ(ToHex(card->Apdu(FromHex(step.command))), ToHex(FromHex(step.answer)))
        << step.command;
  }
}

// Turns each table entry into a test of its own, so a single rule can be run by filter.
INSTANTIATE_TEST_SUITE_P(Rules, MemoryReaderTest, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<Rule>& p) {
                           // Without this function GoogleTest would number the tests, and a
                           // failure would not say which rule broke.
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace pcsc1c::vcard
