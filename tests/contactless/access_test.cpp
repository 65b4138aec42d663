/*
 * Checks the coding of Mifare access bits, whole sector trailers and value blocks, first against
 * fixed bytes, then with round trips and damaged input. Access bytes hold each condition bit
 * twice, plain and inverted, and the decoders treat a mismatch differently: DecodeAccessBits reads
 * the plain copies regardless, while DecodeAccessBitsStrict gives nullopt. Value blocks have a
 * similar pair, where ParseValueBlock gives nullopt for a bad block and DecodeValueBlock raises.
 * The fixed bytes matter because a round trip alone would pass an encoder and decoder that share
 * one mistake.
 */
#include <gtest/gtest.h>

#include <limits>

#include "cards/contactless/mifare_access.h"
#include "raised.h"
#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::FromHex;
using testing::Raised;
using testing::ToHex;

// Splits a 12-bit number into four 3-bit conditions, block 0 lowest, so counting from 0 to 4095
// visits each combination once. Index 1795 gives {3, 0, 4, 3}, as 1795 = 3 + 4 * 64 + 3 * 512.
AccessConditions FromIndex(unsigned index) {
  return {static_cast<std::uint8_t>(index & 7), static_cast<std::uint8_t>(index >> 3 & 7),
          static_cast<std::uint8_t>(index >> 6 & 7), static_cast<std::uint8_t>(index >> 9 & 7)};
}

TEST(AccessBits, KnownTrailerBytes) {
  struct Case {
    AccessConditions conditions;
    const char* bytes;
  };
  // In the last row, conditions 3, 0, 4, 3 give C1 = 4, C2 = 9 and C3 = 9, with block 0 as the
  // lowest bit of each nibble. Inverted C2 and C1 make 6B, C1 and inverted C3 make 46, and C3 and
  // C2 make 99.
  const Case cases[] = {
      {{0, 0, 0, 1}, "FF 07 80"},  // the transport configuration
      {{0, 0, 0, 0}, "FF 0F 00"}, {{7, 7, 7, 7}, "00 F0 FF"},
      {{4, 0, 0, 0}, "FE 1F 00"},  // C1 of block 0
      {{2, 0, 0, 0}, "EF 0F 01"},  // C2 of block 0
      {{1, 0, 0, 0}, "FF 0E 10"},  // C3 of block 0
      {{0, 0, 0, 4}, "F7 8F 00"},  // C1 of the trailer
      {{3, 0, 4, 3}, "6B 46 99"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(EncodeAccessBits(c.conditions), " "), c.bytes);
    const auto bytes = FromHex(c.bytes);
    // A fixed-extent span must be given exactly its three bytes, so a row's text has to hold
    // three.
    EXPECT_EQ(DecodeAccessBits(std::span<const std::uint8_t, 3>(bytes.data(), 3)), c.conditions)
        << c.bytes;
  }
}

TEST(AccessBits, EveryCombinationOfTheFourBlocksRoundTrips) {
  for (unsigned index = 0; index < 8 * 8 * 8 * 8; ++index) {
    const AccessConditions conditions = FromIndex(index);
    const AccessBytes bytes = EncodeAccessBits(conditions);
    ASSERT_TRUE(AccessBitsConsistent(bytes)) << index;
    ASSERT_EQ(DecodeAccessBits(bytes), conditions) << index;
    ASSERT_EQ(DecodeAccessBitsStrict(bytes), conditions) << index;
  }
}

TEST(AccessBits, AnySingleFlippedBitIsInconsistent) {
  for (unsigned index = 0; index < 8 * 8 * 8 * 8; ++index) {
    const AccessConditions conditions = FromIndex(index);
    for (unsigned bit = 0; bit < 24; ++bit) {
      AccessBytes bytes = EncodeAccessBits(conditions);
      bytes[bit / 8] = static_cast<std::uint8_t>(bytes[bit / 8] ^ (1u << (bit % 8)));
      ASSERT_FALSE(AccessBitsConsistent(bytes)) << index << " bit " << bit;
      ASSERT_EQ(DecodeAccessBitsStrict(bytes), std::nullopt) << index << " bit " << bit;
      // The plain reading looks only at the plain copies: C1 in byte 7's
      // high nibble, C2 and C3 in byte 8.
      const bool plainCopy = bit >= 12;
      // Bits 0 to 11 fall on the inverted copies, so flipping one breaks consistency but leaves
      // the plain reading unchanged.
      ASSERT_EQ(DecodeAccessBits(bytes) == conditions, !plainCopy) << index << " bit " << bit;
    }
  }
}

TEST(AccessBits, OnlyTheLowThreeBitsOfAConditionCount) {
  // Masking with 7 turns 8, 9, 0xFE and 0x81 into 0, 1, 6 and 1; higher bits must not spill into a
  // neighbouring block's place.
  EXPECT_EQ(EncodeAccessBits({8, 9, 0xFE, 0x81}), EncodeAccessBits({0, 1, 6, 1}));
}

TEST(Trailer, BuiltFromKeysConditionsAndTheGeneralPurposeByte) {
  const auto keyA = FromHex("A0A1A2A3A4A5");
  const auto keyB = FromHex("B0B1B2B3B4B5");
  const auto trailer = BuildTrailer(keyA, keyB, {0, 0, 0, 1}, 0x69);
  EXPECT_EQ(ToHex(trailer, " "), "A0 A1 A2 A3 A4 A5 FF 07 80 69 B0 B1 B2 B3 B4 B5");
  const TrailerFields fields = ParseTrailer(trailer);
  EXPECT_EQ(fields.conditions, (AccessConditions{0, 0, 0, 1}));
  EXPECT_EQ(ToHex(fields.keyB), "B0B1B2B3B4B5");
  EXPECT_EQ(fields.generalPurpose, 0x69);

  // Key A comes back as zeros when a Mifare Classic trailer is read, so parsing must cope with
  // that. Conditions sit at offsets 6 to 8, the general purpose byte at 9 and key B from 10.
  const auto readBack = FromHex("00 00 00 00 00 00 6B 46 99 00 FF FF FF FF FF FF");
  const TrailerFields other = ParseTrailer(std::span<const std::uint8_t, 16>(readBack.data(), 16));
  EXPECT_EQ(other.conditions, (AccessConditions{3, 0, 4, 3}));
  EXPECT_EQ(ToHex(other.keyB), "FFFFFFFFFFFF");
  EXPECT_EQ(other.generalPurpose, 0);
}

TEST(Trailer, KeysOfTheWrongLengthAreRefused) {
  const auto six = FromHex("A0A1A2A3A4A5");
  const auto five = FromHex("A0A1A2A3A4");
  const auto seven = FromHex("A0A1A2A3A4A5A6");
  const std::string refused = "coded 0 from PCSCCard_Mifare";
  EXPECT_EQ(Raised([&] { BuildTrailer(five, six, {}, 0); }), refused);
  EXPECT_EQ(Raised([&] { BuildTrailer(six, seven, {}, 0); }), refused);
  EXPECT_EQ(Raised([&] { BuildTrailer({}, six, {}, 0); }), refused);
}

TEST(ValueBlock, KnownBytes) {
  EXPECT_EQ(ToHex(EncodeValueBlock(100, 5), " "),
            "64 00 00 00 9B FF FF FF 64 00 00 00 05 FA 05 FA");
  EXPECT_EQ(ToHex(EncodeValueBlock(-2, 0xFF), " "),
            "FE FF FF FF 01 00 00 00 FE FF FF FF FF 00 FF 00");
}

TEST(ValueBlock, RoundTripsOverValuesAndAddresses) {
  const std::int32_t values[] = {0,
                                 1,
                                 -1,
                                 100,
                                 std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max(),
                                 0x12345678,
                                 -0x789ABCDE};
  for (const std::int32_t value : values) {
    for (const std::uint8_t address : std::initializer_list<std::uint8_t>{0x00, 0x05, 0x80, 0xFF}) {
      const auto block = EncodeValueBlock(value, address);
      EXPECT_EQ(ParseValueBlock(block), (ValueBlock{value, address})) << value;
      EXPECT_EQ(DecodeValueBlock(block), value);
    }
  }
}

TEST(ValueBlock, AnyChangedByteIsRefused) {
  // One changed byte always disagrees with its other copies: at offset 4, 9B ^ 01 = 9A is no
  // longer the inverse of 64.
  const auto good = EncodeValueBlock(100, 5);
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (const std::uint8_t change : std::initializer_list<std::uint8_t>{0x01, 0x80, 0xFF}) {
      auto block = good;
      block[i] = static_cast<std::uint8_t>(block[i] ^ change);
      EXPECT_EQ(ParseValueBlock(block), std::nullopt) << "byte " << i;
      EXPECT_EQ(Raised([&] { DecodeValueBlock(block); }), "mifare 1 from PCSCCard_Mifare")
          << "byte " << i;
    }
  }
  // Zeros fail although the two plain value copies agree, because the inverted copy of 0 would
  // have to be FF FF FF FF.
  const auto blank = FromHex("00000000000000000000000000000000");
  EXPECT_EQ(ParseValueBlock(std::span<const std::uint8_t, 16>(blank.data(), 16)), std::nullopt);
}

}  // namespace
}  // namespace pcsc1c
