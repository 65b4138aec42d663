/*
 * Converts between the raw 16-byte blocks of a Mifare Classic card and their meaning: access
 * conditions, sector trailers and value blocks. Both formats store their fields redundantly, plain
 * and inverted, and the encoders produce every copy. Decoding differs in strictness:
 * DecodeAccessBits and ParseTrailer read only the plain copies, while DecodeAccessBitsStrict and
 * ParseValueBlock refuse copies that disagree. The functions keep no state and do not talk to the
 * card.
 */
#include "cards/contactless/mifare_access.h"

#include <algorithm>

#include "cards/contactless/contactless_errors.h"

namespace pcsc1c {

namespace {

// One nibble per access bit: bit i belongs to block i.
struct Nibbles {
  std::uint8_t c1, c2, c3;
};

// The plain copies sit in the high half of the second byte and in the whole third byte; the rest
// holds the inverted ones.
Nibbles PlainNibbles(std::span<const std::uint8_t, 3> bytes) {
  return {static_cast<std::uint8_t>(bytes[1] >> 4), static_cast<std::uint8_t>(bytes[2] & 0x0F),
          static_cast<std::uint8_t>(bytes[2] >> 4)};
}

// The mask drops the high bits that ~ sets after promotion to int: 8 becomes 7.
std::uint8_t Inverted(std::uint8_t nibble) { return static_cast<std::uint8_t>(~nibble & 0x0F); }

std::uint32_t Word(std::span<const std::uint8_t, 16> block, std::size_t at) {
  return std::uint32_t{block[at]} | std::uint32_t{block[at + 1]} << 8 |
         std::uint32_t{block[at + 2]} << 16 | std::uint32_t{block[at + 3]} << 24;
}

void PutWord(std::array<std::uint8_t, 16>& block, std::size_t at, std::uint32_t word) {
  for (std::size_t i = 0; i < 4; ++i) block[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

}  // namespace

// Turns the conditions on their side: each is a number C1 C2 C3 for one block, while the card
// groups the same bit of all blocks. Conditions 0, 0, 0, 1 give c1 = 0, c2 = 0, c3 = 8, hence the
// bytes FF 07 80.
AccessBytes EncodeAccessBits(const AccessConditions& conditions) {
  Nibbles n{0, 0, 0};
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const auto bit = static_cast<std::uint8_t>(1u << i);
    if (conditions[i] & 4) n.c1 |= bit;
    if (conditions[i] & 2) n.c2 |= bit;
    if (conditions[i] & 1) n.c3 |= bit;
  }
  const auto byte8 = static_cast<std::uint8_t>(n.c3 << 4 | n.c2);
  const auto byte7 = static_cast<std::uint8_t>(n.c1 << 4 | Inverted(n.c3));
  const auto byte6 = static_cast<std::uint8_t>(Inverted(n.c2) << 4 | Inverted(n.c1));
  return {byte6, byte7, byte8};
}

AccessConditions DecodeAccessBits(std::span<const std::uint8_t, 3> bytes) {
  const Nibbles n = PlainNibbles(bytes);
  AccessConditions conditions{};
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    conditions[i] =
        static_cast<std::uint8_t>((n.c1 >> i & 1) << 2 | (n.c2 >> i & 1) << 1 | (n.c3 >> i & 1));
  }
  return conditions;
}

// For FF 07 80 the plain nibbles are 0, 0 and 8, and their inverses F, F and 7 match the stored
// ones.
bool AccessBitsConsistent(std::span<const std::uint8_t, 3> bytes) {
  const Nibbles n = PlainNibbles(bytes);
  return (bytes[0] & 0x0F) == Inverted(n.c1) && (bytes[0] >> 4) == Inverted(n.c2) &&
         (bytes[1] & 0x0F) == Inverted(n.c3);
}

std::optional<AccessConditions> DecodeAccessBitsStrict(std::span<const std::uint8_t, 3> bytes) {
  if (!AccessBitsConsistent(bytes)) return std::nullopt;
  return DecodeAccessBits(bytes);
}

std::array<std::uint8_t, 16> BuildTrailer(std::span<const std::uint8_t> keyA,
                                          std::span<const std::uint8_t> keyB,
                                          const AccessConditions& conditions,
                                          std::uint8_t generalPurpose) {
  // The sizes are known only at run time, and a longer key would overrun its field in the trailer.
  if (keyA.size() != 6 || keyB.size() != 6) {
    throw CCodedException(CodedError::InvalidParameter, kMifareSource);
  }
  std::array<std::uint8_t, 16> trailer{};
  std::copy(keyA.begin(), keyA.end(), trailer.begin());
  const AccessBytes access = EncodeAccessBits(conditions);
  std::copy(access.begin(), access.end(), trailer.begin() + kAccessBytesOffset);
  trailer[kGeneralPurposeOffset] = generalPurpose;
  std::copy(keyB.begin(), keyB.end(), trailer.begin() + kKeyBOffset);
  return trailer;
}

// Leaves key A out of the result and does not check the inverted access bits; AccessBitsConsistent
// does that.
TrailerFields ParseTrailer(std::span<const std::uint8_t, 16> trailer) {
  TrailerFields fields{};
  fields.conditions = DecodeAccessBits(trailer.subspan<kAccessBytesOffset, 3>());
  std::copy_n(trailer.begin() + kKeyBOffset, fields.keyB.size(), fields.keyB.begin());
  fields.generalPurpose = trailer[kGeneralPurposeOffset];
  return fields;
}

// Value 100 at address 5 becomes 64 00 00 00, 9B FF FF FF, 64 00 00 00, 05 FA 05 FA. Negative
// values are stored as their two's complement bits.
std::array<std::uint8_t, 16> EncodeValueBlock(std::int32_t value, std::uint8_t address) {
  const auto word = static_cast<std::uint32_t>(value);
  std::array<std::uint8_t, 16> block{};
  PutWord(block, 0, word);
  PutWord(block, 4, ~word);
  PutWord(block, 8, word);
  const auto inverted = static_cast<std::uint8_t>(~address);
  block[12] = address;
  block[13] = inverted;
  block[14] = address;
  block[15] = inverted;
  return block;
}

// All three copies of the value and all four of the address must agree. A block of zeros is
// therefore no value block, as its second word would have to be FF FF FF FF.
std::optional<ValueBlock> ParseValueBlock(std::span<const std::uint8_t, 16> block) {
  const std::uint32_t word = Word(block, 0);
  if (word != ~Word(block, 4) || word != Word(block, 8)) return std::nullopt;
  const std::uint8_t address = block[12];
  const auto inverted = static_cast<std::uint8_t>(~address);
  if (block[13] != inverted || block[14] != address || block[15] != inverted) return std::nullopt;
  return ValueBlock{static_cast<std::int32_t>(word), address};
}

// For callers that treat a malformed block as an error; ParseValueBlock reports it as an empty
// result instead.
std::int32_t DecodeValueBlock(std::span<const std::uint8_t, 16> block) {
  const auto parsed = ParseValueBlock(block);
  if (!parsed) throw CMifareException(MifareError::InvalidValueBlock);
  return parsed->value;
}

}  // namespace pcsc1c
