// The one place that knows every emulator in the tree.
#include <set>

#include "vcard/acos_card.h"
#include "vcard/card_registry.h"
#include "vcard/generic_card.h"
#include "vcard/memory_card_reader.h"
#include "vcard/mifare_classic_card.h"
#include "vcard/mifare_ultralight_card.h"
#include "vcard/reader_firmware.h"
#include "vcard/sle4428_card.h"
#include "vcard/sle4442_card.h"
#include "vcard/storage_card_reader.h"

namespace pcsc1c::vcard {
namespace {

// Settings that are absent leave the defaults of GenericCardOptions in place. Each Take call also
// removes its key, so a key not taken here makes CardRegistry::Create fail in Finish.
std::shared_ptr<Card> MakeGeneric(CardParams& params) {
  GenericCardOptions options;
  if (auto atr = params.TakeHex("atr")) options.atr = *atr;
  if (auto uid = params.TakeHex("uid")) options.uid = *uid;
  for (auto& aid : params.TakeHexList("missing")) options.missing_aids.insert(aid);
  // Assigned as an optional, so an absent seed stays distinct from seed=0.
  options.seed = params.TakeUint("seed");
  if (options.atr.empty()) throw std::invalid_argument("atr must not be empty");
  return std::make_shared<ReaderFirmware>(std::make_shared<GenericCard>(std::move(options)));
}

// Storage cards only make sense behind the firmware of a contactless reader,
// and which one decides the key slots and the value-block commands.
ReaderModel TakeReader(CardParams& params) {
  // There is no default reader: a missing name and an unknown one are both refused, with the
  // accepted names in the message. Create then puts the card type in front, as in "card mifare1k:
  // reader= is required".
  const auto name = params.Take("reader");
  if (!name) throw std::invalid_argument("reader= is required: acr122, acr128, omnikey or scm");
  const auto model = ReaderModelByName(*name);
  if (!model) {
    throw std::invalid_argument("reader: \"" + *name +
                                "\" is none of acr122, acr128, omnikey, scm");
  }
  return *model;
}

// Returns a factory rather than a card, so the 1K and 4K types can share one body and differ only
// in the flag.
CardFactory MifareClassic(bool four_k) {
  // The flag is captured by value because the registry keeps the factory long after this call has
  // returned.
  return [four_k](CardParams& params) -> std::shared_ptr<Card> {
    MifareClassicOptions options;
    options.four_k = four_k;
    if (auto uid = params.TakeHex("uid")) options.uid = *uid;
    if (auto key = params.TakeHex("keya")) options.key_a = *key;
    if (auto key = params.TakeHex("keyb")) options.key_b = *key;
    // Taken before the card is built, so a bad reader name throws without constructing anything.
    const ReaderModel model = TakeReader(params);
    return std::make_shared<StorageCardReader>(
        std::make_shared<MifareClassicCard>(std::move(options)), model);
  };
}

// Follows the same pattern as the Mifare Classic factory: optional hex settings override the
// defaults, the reader is mandatory, and the bare card is handed to the reader layer that goes
// into the slot.
std::shared_ptr<Card> MakeUltralight(CardParams& params) {
  MifareUltralightOptions options;
  if (auto uid = params.TakeHex("uid")) options.uid = *uid;
  if (auto lock = params.TakeHex("lock")) options.lock = *lock;
  if (auto otp = params.TakeHex("otp")) options.otp = *otp;
  const ReaderModel model = TakeReader(params);
  return std::make_shared<StorageCardReader>(
      std::make_shared<MifareUltralightCard>(std::move(options)), model);
}

// Contact memory cards sit behind the firmware of an ACS contact reader;
// the dialect decides the instruction bytes and the answers.
MemoryFirmware TakeMemoryFirmware(CardParams& params) {
  // Uses the same key as TakeReader but a different set of names, so reader=acr122 is refused for
  // a contact memory card and reader=acr38 for a contactless one.
  const auto name = params.Take("reader");
  if (!name) throw std::invalid_argument("reader= is required: acr38 or ccid");
  const auto firmware = MemoryFirmwareByName(*name);
  if (!firmware) throw std::invalid_argument("reader: \"" + *name + "\" is none of acr38, ccid");
  return *firmware;
}

// Shared by both memory card types; Options needs the fields memory, psc, attempts and
// protected_bytes. The protectable argument is the exclusive upper limit for addresses in
// protect=.
template <typename Options>
void TakeMemorySettings(CardParams& params, Options& options, std::size_t protectable) {
  if (auto memory = params.TakeHex("memory")) options.memory = *memory;
  if (auto psc = params.TakeHex("psc")) options.psc = *psc;
  // The test is for presence, not value, so counter=0 is taken as a setting of its own. The number
  // is a count of attempts, not the bit pattern of the counter.
  if (auto counter = params.TakeUint("counter")) options.attempts = *counter;
  if (auto list = params.Take("protect")) {
    try {
      // ParseAddressList does not know which setting it parses, so the catch below adds the key,
      // as TakeHex and TakeUint do for theirs. With a limit of 32, protect=40 gives "protect:
      // address 40 is past 31".
      options.protected_bytes = ParseAddressList(*list, protectable);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(std::string("protect: ") + e.what());
    }
  }
}

std::shared_ptr<Card> MakeSle4442(CardParams& params) {
  Sle4442Options options;
  // Only the protectable part of this card's memory may be named in protect=, unlike the SLE4428
  // below, where the limit is the full size.
  TakeMemorySettings(params, options, Sle4442Card::kProtectable);
  const MemoryFirmware firmware = TakeMemoryFirmware(params);
  return std::make_shared<MemoryCardReader>(std::make_shared<Sle4442Card>(std::move(options)),
                                            firmware);
}

std::shared_ptr<Card> MakeSle4428(CardParams& params) {
  Sle4428Options options;
  // Every address of this card can be protected, so the memory size itself is the limit.
  TakeMemorySettings(params, options, Sle4428Card::kSize);
  const MemoryFirmware firmware = TakeMemoryFirmware(params);
  return std::make_shared<MemoryCardReader>(std::make_shared<Sle4428Card>(std::move(options)),
                                            firmware);
}

// The settings are parsed by TakeAcosCardOptions, which must take each key it supports for Finish
// to accept the line.
std::shared_ptr<Card> MakeAcos(CardParams& params) {
  return std::make_shared<ReaderFirmware>(std::make_shared<AcosCard>(TakeAcosCardOptions(params)));
}

// Pairs each type name with its help text and factory. The summaries are plain text that nothing
// checks against the factories, so a setting added to a factory has to be added here by hand.
CardRegistry MakeBuiltin() {
  CardRegistry registry;
  registry.Add(
      "generic",
      "ISO 7816 card: SELECT, GET CHALLENGE, UID; atr= uid= missing=AID,.. seed=", MakeGeneric);
  registry.Add("mifare1k", "Mifare Classic 1K; reader=acr122|acr128|omnikey|scm uid= keya= keyb=",
               MifareClassic(false));
  registry.Add("mifare4k", "Mifare Classic 4K; reader=acr122|acr128|omnikey|scm uid= keya= keyb=",
               MifareClassic(true));
  registry.Add("ultralight",
               "Mifare Ultralight; reader=acr122|acr128|omnikey|scm uid=(7 bytes) lock= otp=",
               MakeUltralight);
  registry.Add("sle4442",
               "SLE4442 memory card, 256 bytes; reader=acr38|ccid memory= psc=(3 bytes) "
               "counter=0-3 protect=ADDR[-ADDR],.. (0-31)",
               MakeSle4442);
  registry.Add("sle4428",
               "SLE4428 memory card, 1024 bytes; reader=acr38|ccid memory= psc=(2 bytes) "
               "counter=0-8 protect=ADDR[-ADDR],..",
               MakeSle4428);
  registry.Add("acos3", AcosCardSummary(), MakeAcos);
  return registry;
}

}  // namespace

const CardRegistry& CardRegistry::Builtin() {
  // Built on the first call and shared from then on; C++ guarantees that the initialisation runs
  // once even if several threads arrive together.
  static const CardRegistry registry = MakeBuiltin();
  return registry;
}

}  // namespace pcsc1c::vcard
