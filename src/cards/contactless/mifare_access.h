#pragma once
// The sector trailer's access bits and the value-block format. A trailer
// holds each of the three access bits C1 C2 C3 of its four blocks (0-2 the
// data blocks or block groups, 3 the trailer itself) twice, once inverted;
// a card treats a sector whose copies disagree as unusable, which is why a
// trailer is only ever written from conditions encoded here. A condition
// travels as the number C1*4 + C2*2 + C3.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/bytes.h"

namespace pcsc1c {

using AccessConditions = std::array<std::uint8_t, 4>;
// Trailer bytes 6-8.
using AccessBytes = std::array<std::uint8_t, 3>;

inline constexpr std::size_t kAccessBytesOffset = 6;
inline constexpr std::size_t kGeneralPurposeOffset = 9;
inline constexpr std::size_t kKeyBOffset = 10;

// Only the low three bits of each condition count.
AccessBytes EncodeAccessBits(const AccessConditions& conditions);
// The conditions from the plain copies (bytes 7 and 8) alone: reading a
// trailer back reports what the card was told, whatever the inverted copy
// in byte 6 says.
AccessConditions DecodeAccessBits(std::span<const std::uint8_t, 3> bytes);
// Whether every inverted copy matches its plain one.
bool AccessBitsConsistent(std::span<const std::uint8_t, 3> bytes);
// The conditions as a card reads them: none for inconsistent bits.
std::optional<AccessConditions> DecodeAccessBitsStrict(std::span<const std::uint8_t, 3> bytes);

// The 16 trailer bytes: key A, access bytes, general-purpose byte, key B.
// Keys of other than 6 bytes are coded error 0.
std::array<std::uint8_t, 16> BuildTrailer(std::span<const std::uint8_t> keyA,
                                          std::span<const std::uint8_t> keyB,
                                          const AccessConditions& conditions,
                                          std::uint8_t generalPurpose);
struct TrailerFields {
  AccessConditions conditions;
  std::array<std::uint8_t, 6> keyB;
  std::uint8_t generalPurpose;
};
// Key A reads back as zeros on a real card, so it is not reported.
TrailerFields ParseTrailer(std::span<const std::uint8_t, 16> trailer);

// A value block keeps the value three times (once inverted) and an address
// byte four times (twice inverted) so that a torn write shows.
struct ValueBlock {
  std::int32_t value;
  std::uint8_t address;
  friend bool operator==(const ValueBlock&, const ValueBlock&) = default;
};
std::array<std::uint8_t, 16> EncodeValueBlock(std::int32_t value, std::uint8_t address);
// None when any copy disagrees.
std::optional<ValueBlock> ParseValueBlock(std::span<const std::uint8_t, 16> block);
// The value; Mifare error 1 when the block is not a value block.
std::int32_t DecodeValueBlock(std::span<const std::uint8_t, 16> block);

}  // namespace pcsc1c
