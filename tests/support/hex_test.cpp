/*
 * Checks both directions of the hex helpers with tables of text and bytes, then joins them in a
 * round trip, so that a fault in either one shows up.
 */
#include "support/hex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pcsc1c::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FromHex, ReadsTheSpellingsTestTablesUse) {
  const struct {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"", {}},
      {"0A1B", {0x0A, 0x1B}},
      {"0a1b", {0x0A, 0x1B}},
      {"0A 1B", {0x0A, 0x1B}},
      {"  0A  1B  ", {0x0A, 0x1B}},
      {"00A4040002 3F00", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}},
      {"0 A1 B", {0x0A, 0x1B}},
      {"FF00f0", {0xFF, 0x00, 0xF0}},
  };
  for (const auto& c : cases) EXPECT_EQ(FromHex(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(FromHex, RejectsTextThatWouldOtherwiseGiveAShorterVector) {
  // Covers both ways to fail: an odd count, as in "0A1", and a foreign character. A tab counts as
  // foreign, since only the space is skipped, and "0x0A" fails at the x.
  for (const char* text : {"0", "0A1", "0A 1B C", "0G", "0A-1B", "0A:1B", "0A\t1B", "0x0A"}) {
    EXPECT_THROW(FromHex(text), std::invalid_argument) << '"' << text << '"';
  }
}

TEST(ToHex, WritesUpperCaseWithTheSeparatorOnlyBetweenBytes) {
  const struct {
    Bytes bytes;
    const char* separator;
    const char* text;
  } cases[] = {
      {{}, "", ""},
      {{}, " ", ""},
      {{0x0A}, " ", "0A"},
      {{0x0A, 0xFF, 0x00}, "", "0AFF00"},
      {{0x0A, 0xFF, 0x00}, " ", "0A FF 00"},
      {{0xAB, 0xCD}, ", ", "AB, CD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(c.bytes, c.separator), c.text);
    EXPECT_EQ(ToHex(c.bytes.data(), c.bytes.size(), c.separator), c.text);
  }
}

// 256 values cover every pair of digits. The second pass shows that a space separator is also
// readable by FromHex, which ", " would not be.
TEST(ToHex, EveryByteValueReadsBack) {
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(FromHex(ToHex(all)), all);
  EXPECT_EQ(FromHex(ToHex(all, " ")), all);
}

}  // namespace
}  // namespace pcsc1c::testing
