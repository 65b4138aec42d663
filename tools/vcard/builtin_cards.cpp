// The one place that knows every emulator in the tree.
#include <set>

#include "vcard/card_registry.h"
#include "vcard/generic_card.h"
#include "vcard/reader_firmware.h"

namespace pcsc1c::vcard {
namespace {

std::shared_ptr<Card> MakeGeneric(CardParams& params) {
  GenericCardOptions options;
  if (auto atr = params.TakeHex("atr")) options.atr = *atr;
  if (auto uid = params.TakeHex("uid")) options.uid = *uid;
  for (auto& aid : params.TakeHexList("missing")) options.missing_aids.insert(aid);
  options.seed = params.TakeUint("seed");
  if (options.atr.empty()) throw std::invalid_argument("atr must not be empty");
  return std::make_shared<ReaderFirmware>(std::make_shared<GenericCard>(std::move(options)));
}

CardRegistry MakeBuiltin() {
  CardRegistry registry;
  registry.Add(
      "generic",
      "ISO 7816 card: SELECT, GET CHALLENGE, UID; atr= uid= missing=AID,.. seed=", MakeGeneric);
  return registry;
}

}  // namespace

const CardRegistry& CardRegistry::Builtin() {
  static const CardRegistry registry = MakeBuiltin();
  return registry;
}

}  // namespace pcsc1c::vcard
