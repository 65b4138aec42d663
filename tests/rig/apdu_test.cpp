/*
 * Checks how raw bytes become a command and how a response becomes raw bytes. Two tables drive the
 * parser, one of commands it must decode field by field and one of malformed commands it must
 * refuse with a status word. A last test covers the serialised response.
 */
#include "vcard/apdu.h"

#include <gtest/gtest.h>

#include "support/hex.h"
#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;

TEST(ParseCommand, DecodesAllFourCasesInBothEncodings) {
  struct Case {
    const char* raw;
    Bytes data;
    std::optional<std::size_t> ne;
    bool extended;
  };
  // A missing Le is nullopt, not zero. Le 00 means 256 in the short form and 0000 means 65536 in
  // the extended one. A 00 right after the header with more bytes behind it opens the extended
  // form, so 00 0100 asks for 256 as well, but with extended set.
  const Case cases[] = {
      {"00A40400", {}, std::nullopt, false},
      {"00B0000010", {}, 0x10, false},
      {"00B0000000", {}, 256, false},
      {"00A4040002 3F00", FromHex("3F00"), std::nullopt, false},
      {"00A4040002 3F00 00", FromHex("3F00"), 256, false},
      {"00A4040002 3F00 08", FromHex("3F00"), 8, false},
      {"00B00000 000100", {}, 0x100, true},
      {"00B00000 000000", {}, 65536, true},
      {"00D60000 000003 AABBCC", FromHex("AABBCC"), std::nullopt, true},
      {"00D60000 000003 AABBCC 0010", FromHex("AABBCC"), 0x10, true},
  };
  for (const auto& c : cases) {
    const CommandApdu apdu = ParseCommand(FromHex(c.raw));
    const Bytes header = FromHex(c.raw);
    EXPECT_EQ(apdu.cla, header[0]) << c.raw;
    EXPECT_EQ(apdu.ins, header[1]) << c.raw;
    EXPECT_EQ(apdu.p1, header[2]) << c.raw;
    EXPECT_EQ(apdu.p2, header[3]) << c.raw;
    EXPECT_EQ(apdu.data, c.data) << c.raw;
    EXPECT_EQ(apdu.ne, c.ne) << c.raw;
    EXPECT_EQ(apdu.extended, c.extended) << c.raw;
  }
}

TEST(ParseCommand, AnswersWrongLengthForMalformedCommands) {
  const char* cases[] = {
      "",
      "00A404",
      "00A4040003 3F00",          // Lc says 3, two follow
      "00A4040002 3F00 0000",     // two bytes where a short Le goes
      "00A40400 00 01",           // extended opener cut short
      "00D60000 000000 AA",       // extended Lc of zero
      "00D60000 000003 AABB",     // extended Lc says 3, two follow
      "00D60000 000002 AABB 00",  // extended Le must be two bytes
  };
  for (const char* raw : cases) {
    try {
      ParseCommand(FromHex(raw));
      // Reached only when the parser returns normally, so a silent acceptance counts as a failure
      // too.
      ADD_FAILURE() << raw << " was accepted";
    } catch (const StatusWordError& e) {
      EXPECT_EQ(e.sw(), sw::kWrongLength) << raw;
    }
  }
}

TEST(Serialize, AppendsTheStatusWord) {
  // Without an explicit status word the response ends in 9000.
  EXPECT_EQ(Serialize(Response(FromHex("0102"))), FromHex("01029000"));
  EXPECT_EQ(Serialize(Response({}, 0x6A82)), FromHex("6A82"));
}

}  // namespace
}  // namespace pcsc1c::vcard
