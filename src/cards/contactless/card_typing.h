#pragma once
// A contactless storage card announces itself in the historical bytes of
// the ATR the reader makes up for it: the PC/SC workgroup's application
// identifier, then a card name. The classes accept only their own names.
#include <cstdint>
#include <span>

namespace pcsc1c {

// Card names the system knows; any other value is passed on unchanged.
inline constexpr std::uint16_t kCardTypeNone = 0x0000;
inline constexpr std::uint16_t kCardTypeMifare1K = 0x0001;
inline constexpr std::uint16_t kCardTypeMifare4K = 0x0002;
inline constexpr std::uint16_t kCardTypeMifareUltralight = 0x0003;

bool IsContactlessStorageCardATR(std::span<const std::uint8_t> atr);
// The card name of a storage-card ATR, 0 for any other ATR.
std::uint16_t CardTypeFromATR(std::span<const std::uint8_t> atr);
// The type a card class works with: a non-zero override wins over the ATR.
std::uint16_t EffectiveCardType(std::uint16_t overrideType, std::span<const std::uint8_t> atr);

}  // namespace pcsc1c
