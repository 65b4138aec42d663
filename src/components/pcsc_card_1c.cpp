#include "components/pcsc_card_1c.h"

#include "addin/class_ids.h"
#include "components/factories.h"

namespace pcsc1c {

const ComponentInfo CPCSCCard1C::kInfo{kPCSCCardNames, kIID_IPCSCCard};
const std::array<CPCSCCard1C::Method, 9> CPCSCCard1C::kMethodRows =
    JoinCardMethodRows<kPCSCCardNames.methods.count, CPCSCCard1C>();
const std::array<CPCSCCard1C::Prop, 7> CPCSCCard1C::kPropRows = CardPropRows<CPCSCCard1C>();
const std::span<const CPCSCCard1C::Method> CPCSCCard1C::kMethods = kMethodRows;
const std::span<const CPCSCCard1C::Prop> CPCSCCard1C::kProps = kPropRows;
const std::span<const MethodDoc> CPCSCCard1C::kMethodDocs = kCardMethodDocs;
const std::span<const PropDoc> CPCSCCard1C::kPropDocs = kCardPropDocs;

// The card is built before the common part binds to it: members are
// initialised after bases, so the base only keeps the reference here.
CPCSCCard1C::CPCSCCard1C(PcscEnv env) : CCardComponent(kInfo, card_), card_(env) {}

IUnknownLike* factories::CreatePCSCCard() {
  return static_cast<IInitDone*>(new CPCSCCard1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
