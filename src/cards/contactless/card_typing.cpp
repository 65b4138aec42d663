/*
 * Recognises a storage card by the fixed layout of its ATR and reads the two-byte card name from
 * it, unless the caller overrides the type.
 */
#include "cards/contactless/card_typing.h"

#include <algorithm>
#include <array>

namespace pcsc1c {

namespace {
// Reaches index 14, the last byte CardTypeFromATR reads.
constexpr std::size_t kMinLength = 15;
constexpr std::array<std::uint8_t, 5> kPcscWorkgroupRid = {0xA0, 0x00, 0x00, 0x03, 0x06};
}  // namespace

bool IsContactlessStorageCardATR(std::span<const std::uint8_t> atr) {
  if (atr.size() < kMinLength || atr[0] != 0x3B) return false;
  const std::uint8_t historical = atr[1] & 0x0F;
  // TS, T0, TD1, TD2 and the TCK frame the historical bytes exactly.
  if ((atr[1] & 0xF0) != 0x80 || atr.size() != historical + 5u || atr[2] != 0x80) return false;
  if (atr[3] != 0x01 || atr[4] != 0x80 || atr[5] != 0x4F) return false;
  // The identifier's length byte plus the three bytes up to and including it must fill the
  // historical bytes: 0C + 3 = 15 goes with T0 = 8F.
  if (atr[6] + 3u != historical) return false;
  return std::equal(kPcscWorkgroupRid.begin(), kPcscWorkgroupRid.end(), atr.begin() + 7);
}

std::uint16_t CardTypeFromATR(std::span<const std::uint8_t> atr) {
  if (!IsContactlessStorageCardATR(atr)) return kCardTypeNone;
  return static_cast<std::uint16_t>(atr[13] << 8 | atr[14]);
}

std::uint16_t EffectiveCardType(std::uint16_t overrideType, std::span<const std::uint8_t> atr) {
  return overrideType != kCardTypeNone ? overrideType : CardTypeFromATR(atr);
}

}  // namespace pcsc1c
