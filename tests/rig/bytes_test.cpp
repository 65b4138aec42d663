/*
 * Checks the conversion between hex text and bytes in both directions, including empty input and
 * malformed digits.
 */
#include "vcard/bytes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pcsc1c::vcard {
namespace {

TEST(ParseHex, AcceptsTheSpellingsConfigsUse) {
  const Bytes expected{0x3B, 0x8F, 0x0a};
  for (const char* text : {"3B8F0A", "3b8f0a", "3B 8F 0A", "3B:8F:0A", " 3B8F 0A "}) {
    EXPECT_EQ(ParseHex(text), expected) << text;
  }
  EXPECT_EQ(ParseHex(""), Bytes{});
}

TEST(ParseHex, RejectsOddOrForeignDigits) {
  // The cases are an odd digit count, a 0x prefix, a letter beyond F and a dash as separator.
  for (const char* text : {"3B8", "0x3B", "3G", "3B-8F"}) {
    EXPECT_THROW(ParseHex(text), std::invalid_argument) << text;
  }
}

TEST(ToHex, WritesUpperCaseWithoutSeparators) {
  EXPECT_EQ(ToHex({0x00, 0xAB, 0x0F, 0xF0}), "00AB0FF0");
  EXPECT_EQ(ToHex({}), "");
}

}  // namespace
}  // namespace pcsc1c::vcard
