#include "vcard/ins_card.h"

#include "vcard/status_word.h"

namespace pcsc1c::vcard {

Bytes InsCard::Apdu(const Bytes& command) {
  return Respond(command, [this](const CommandApdu& apdu) {
    if (!AcceptsClass(apdu.cla)) throw StatusWordError(sw::kClaNotSupported);
    return table_.Run(apdu);
  });
}

bool InsCard::AcceptsClass(std::uint8_t cla) const {
  // 0x00-0x1F first interindustry, 0x40-0x7F further interindustry; 0x20-0x3F
  // is reserved.
  return cla < 0x20 || (cla >= 0x40 && cla < 0x80);
}

}  // namespace pcsc1c::vcard
