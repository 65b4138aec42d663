/*
 * Implements a small ISO 7816 card whose constructor registers two handlers with the InsCard
 * table. SELECT records the chosen name and GET CHALLENGE draws from the card's own generator.
 */
#include "vcard/generic_card.h"

#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

constexpr std::uint8_t kSelect = 0xA4;
constexpr std::uint8_t kGetChallenge = 0x84;
constexpr std::uint8_t kSelectByName = 0x04;

}  // namespace

GenericCard::GenericCard(GenericCardOptions options)
    : options_(std::move(options)),
      random_(options_.seed ? *options_.seed : std::random_device{}()) {
  // The handlers capture this, so the card must stay at one address.
  On(kSelect, [this](const CommandApdu& apdu) { return Select(apdu); });
  On(kGetChallenge, [this](const CommandApdu& apdu) { return GetChallenge(apdu); });
}

Response GenericCard::Select(const CommandApdu& apdu) {
  if (apdu.p1 == kSelectByName) {
    // Thrown before the assignment, so a failed SELECT keeps the earlier selection.
    if (options_.missing_aids.count(apdu.data) != 0) throw StatusWordError(sw::kFileNotFound);
    selected_ = apdu.data;
  }
  return {};
}

Response GenericCard::GetChallenge(const CommandApdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) throw StatusWordError(sw::kIncorrectP1P2);
  // No Le, or more than one short response holds, is a length the card
  // cannot serve.
  if (!apdu.ne || *apdu.ne > 256) throw StatusWordError(sw::kWrongLength);
  Bytes challenge(*apdu.ne);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : challenge) b = static_cast<std::uint8_t>(byte(random_));
  return challenge;
}

}  // namespace pcsc1c::vcard
