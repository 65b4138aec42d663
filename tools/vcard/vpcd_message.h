#pragma once
// One vpcd message against a card: a 1-byte payload is a power or ATR
// request, anything longer is a command APDU. Kept free of sockets so the
// exchange can be checked byte for byte.
#include <cstdint>
#include <optional>

#include "vcard/bytes.h"
#include "vcard/card.h"

namespace pcsc1c::vcard {

namespace vpcd {
inline constexpr std::uint8_t kPowerOff = 0x00;
inline constexpr std::uint8_t kPowerOn = 0x01;
inline constexpr std::uint8_t kReset = 0x02;
inline constexpr std::uint8_t kGetAtr = 0x04;
}  // namespace vpcd

// The payload to send back, or nothing for messages the driver expects no
// answer to (power changes, and control codes this driver version never
// sends, which are ignored rather than answered with something it would
// misread as an ATR).
std::optional<Bytes> HandleMessage(Card& card, const Bytes& payload);

}  // namespace pcsc1c::vcard
