// Reader names and ATRs decide which commands a card gets: any name and any
// ATR must classify without fault, and the same way every time.
#include <cstdlib>

#include "cards/contactless/card_typing.h"
#include "cards/memory/memory_card_type.h"
#include "fuzz_input.h"
#include "pcsc/reader_class.h"

using namespace pcsc1c;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::u16string name = in.Text(128);
  const ReaderClass reader = ClassifyReader(name);
  if (!(ClassifyReader(name) == reader)) std::abort();

  const std::uint8_t scmType = in.U8();
  const std::uint16_t overrideType = in.U16();
  const std::span<const std::uint8_t> atr = in.Rest();
  const bool storage = IsContactlessStorageCardATR(atr);
  const std::uint16_t type = CardTypeFromATR(atr);
  // A card type comes only from a storage card's ATR.
  if (!storage && type != 0) std::abort();
  EffectiveCardType(overrideType, atr);
  MemoryCardTypeFromAtr(atr);
  MemoryCardTypeFromScmType(scmType);
  ScmConnectMode(scmType);
  for (const ReaderFamily family :
       {ReaderFamily::Other, ReaderFamily::ACS, ReaderFamily::OMNIKEY, ReaderFamily::SCM}) {
    DetectMemoryCardType(family, atr, scmType);
  }
  return 0;
}
