#include "vcard/vpcd_message.h"

#include <cstdio>
#include <exception>

namespace pcsc1c::vcard {

std::optional<Bytes> HandleMessage(Card& card, const Bytes& payload) {
  if (payload.empty()) return std::nullopt;
  if (payload.size() > 1) {
    // The card contract says "answer everything"; a card that breaks it
    // still must not leave the driver waiting for a reply that never comes.
    try {
      return card.Apdu(payload);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vcard: card threw on %s: %s\n", ToHex(payload).c_str(), e.what());
      return Bytes{0x6F, 0x00};
    }
  }
  switch (payload[0]) {
    case vpcd::kPowerOff: card.PowerOff(); return std::nullopt;
    case vpcd::kPowerOn: card.PowerOn(); return std::nullopt;
    case vpcd::kReset: card.Reset(); return std::nullopt;
    case vpcd::kGetAtr: return card.Atr();
    default: return std::nullopt;
  }
}

}  // namespace pcsc1c::vcard
