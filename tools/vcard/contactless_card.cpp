/*
 * Supplies the default behaviour of a contactless storage card: APDUs get a class-not-supported
 * answer, and key and value operations throw CardRefusal. A card type overrides the operations it
 * has; Read and Write have no default.
 */
#include "vcard/contactless_card.h"

#include "vcard/apdu.h"
#include "vcard/status_word.h"

namespace pcsc1c::vcard {

// The text is the same for each refusal; the reader should go by refusal().
CardRefusal::CardRefusal(Refusal refusal)
    : std::runtime_error("card refused the command"), refusal_(refusal) {}

Bytes ContactlessCard::Apdu(const Bytes& /*command*/) {
  return Serialize(Response({}, sw::kClaNotSupported));
}

void ContactlessCard::Authenticate(std::uint16_t /*block*/, KeyType /*type*/,
                                   const Bytes& /*key*/) {
  throw CardRefusal(Refusal::kUnsupported);
}

void ContactlessCard::Increment(std::uint16_t /*block*/, std::uint32_t /*delta*/) {
  throw CardRefusal(Refusal::kUnsupported);
}

void ContactlessCard::Decrement(std::uint16_t /*block*/, std::uint32_t /*delta*/) {
  throw CardRefusal(Refusal::kUnsupported);
}

void ContactlessCard::Restore(std::uint16_t /*block*/) { throw CardRefusal(Refusal::kUnsupported); }

void ContactlessCard::Transfer(std::uint16_t /*block*/) {
  throw CardRefusal(Refusal::kUnsupported);
}

}  // namespace pcsc1c::vcard
