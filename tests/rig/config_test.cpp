/*
 * Checks the rig's configuration text in both directions: parsing into readers with two card slots
 * each, and formatting a card setup back to text. Malformed input is expected to surface as
 * ConfigError, whose message starts with the offending line's number when one line is to blame.
 * The built-in default and the reader names derived for slots are pinned too. The tests share no
 * state and need no running rig.
 */
#include "rig/config.h"

#include <gtest/gtest.h>

#include <string>

namespace pcsc1c::rig {
namespace {

TEST(ParseConfig, ReadsReadersAndTheirCards) {
  // The raw string opens with a newline, so a blank first line has to be accepted along with the
  // comment lines.
  const RigConfig config = ParseConfig(R"(
# two readers
reader "ACS ACR122U PICC Interface"
card 1 generic uid=04A1B2C3 atr="3B 00"

reader "ACS ACR38U-CCID"   # contact
card 0 generic
)");
  // Fatal on mismatch, because the checks below index both readers.
  ASSERT_EQ(config.readers.size(), 2u);
  EXPECT_EQ(config.readers[0].name, "ACS ACR122U PICC Interface");
  EXPECT_FALSE(config.readers[0].slots[0]);
  ASSERT_TRUE(config.readers[0].slots[1]);
  // Quotes keep the space inside the value and are themselves dropped: atr="3B 00" is stored as 3B
  // 00.
  EXPECT_EQ(*config.readers[0].slots[1],
            (CardSetup{"generic", {{"uid", "04A1B2C3"}, {"atr", "3B 00"}}}));
  EXPECT_EQ(config.readers[1].name, "ACS ACR38U-CCID");
  EXPECT_EQ(config.readers[1].slots[0], (CardSetup{"generic", {}}));
  EXPECT_FALSE(config.readers[1].slots[1]);
}

TEST(ParseConfig, NamesTheLineAndTheProblem) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The first two inputs fail as a whole, so their message carries no line number.
  const Case cases[] = {
      {"", "no reader configured"},
      {"# nothing\n", "no reader configured"},
      {"card 0 generic\n", "line 1: card before any reader"},
      {"reader \"A\"\ncard 2 generic\n", "line 2: expected: card 0|1 TYPE"},
      {"reader \"A\"\ncard 0\n", "line 2: expected: card 0|1 TYPE"},
      {"reader \"A\"\ncard 0 generic\ncard 0 generic\n", "line 3: slot 0 already has a card"},
      {"reader \"A\"\nreader \"A\"\n", "line 2: reader \"A\" listed twice"},
      {"reader A B\n", "line 1: expected: reader \"NAME\""},
      {"reader \"\"\n", "line 1: empty reader name"},
      {"reader \"A\n", "line 1: unterminated quote"},
      {"readers \"A\"\n", "line 1: unknown directive \"readers\""},
      {"reader \"A\"\ncard 0 generic uid\n", "line 2: card setting \"uid\" is not KEY=VALUE"},
      {"reader \"A\"\ncard 0 generic uid=1 uid=2\n", "line 2: card setting \"uid\" given twice"},
      {"reader \"A\"\ncard 0 uid=1\n", "line 2: card type expected before \"uid=1\""},
      {"reader \"A\tB\"\n", "line 1: reader name with a quote or control character"},
  };
  for (const auto& c : cases) {
    try {
      ParseConfig(c.text);
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const ConfigError& e) {
      // rfind with position 0 matches only at the start, so the expected text is a prefix and the
      // real message may go on after it.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  // 121 characters is one too many for a name; the last check below accepts 120.
  EXPECT_THROW(ParseConfig("reader \"" + std::string(121, 'x') + "\"\n"), ConfigError);
  // Eight readers fill pcscd's sixteen slots; a ninth is refused at its line.
  std::string eight;
  // Yields A to H, distinct because a repeated name is itself an error.
  for (char c = 'A'; c < 'I'; ++c) eight += std::string("reader \"") + c + "\"\n";
  EXPECT_EQ(ParseConfig(eight).readers.size(), 8u);
  try {
    ParseConfig(eight + "reader \"I\"\n");
    ADD_FAILURE() << "a ninth reader accepted";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "line 9: more than 8 readers: pcscd lists 16 slots at most");
  }
  EXPECT_NO_THROW(ParseConfig("reader \"" + std::string(120, 'x') + "\"\n"));
}

TEST(DefaultConfig, HasFourReadersAndAGenericCardInTheFirst) {
  const RigConfig config = DefaultConfig();
  std::vector<std::string> names;
  for (const auto& r : config.readers) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ACS ACR122U PICC Interface", "ACS ACR38U-CCID",
                                             "OMNIKEY AG CardMan 5121",
                                             "SCM Microsystems Inc. SCL01x Contactless Reader"}));
  EXPECT_EQ(config.readers[0].slots[0], (CardSetup{"generic", {}}));
  int cards = 0;
  // Counts both slots of each reader, so a total of 1 proves the card checked above is the only
  // one.
  for (const auto& r : config.readers) cards += r.slots[0].has_value() + r.slots[1].has_value();
  EXPECT_EQ(cards, 1);
}

TEST(CardSetup, FormatsBackToWhatItParsesFrom) {
  const CardSetup setup{"generic", {{"atr", "3B 00"}, {"uid", "04A1"}}};
  // Only the value containing a space gets quoted.
  EXPECT_EQ(FormatCardSetup(setup), "generic atr=\"3B 00\" uid=04A1");
  EXPECT_EQ(ParseCardSetup({"generic", "atr=3B 00", "uid=04A1"}), setup);
  // The first equals sign ends the key; later ones belong to the value.
  EXPECT_EQ(ParseCardSetup({"generic", "missing=A0,A1=x"}).params.at("missing"), "A0,A1=x");
}

TEST(SlotReaderName, AppendsPcscdsSlotSuffix) {
  EXPECT_EQ(SlotReaderName("ACS ACR38U-CCID", 0), "ACS ACR38U-CCID 00 00");
  EXPECT_EQ(SlotReaderName("ACS ACR38U-CCID", 1), "ACS ACR38U-CCID 00 01");
}

}  // namespace
}  // namespace pcsc1c::rig
