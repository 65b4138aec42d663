#include "components/pcsc_card_memory_1c.h"

#include "addin/class_ids.h"
#include "components/factories.h"

namespace pcsc1c {

const ComponentInfo CPCSCCard_Memory1C::kInfo{kPCSCCardMemoryNames, kIID_IPCSCCard_Memory};

namespace {
using C = CPCSCCard_Memory1C;
// clang-format off
constexpr C::Method kOwnMethods[] = {
    {9, u"GetMemoryCardType", 1, &C::GetMemoryCardType},
};
// clang-format on
}  // namespace

const std::array<C::Method, 10> C::kMethodRows =
    JoinCardMethodRows<kPCSCCardMemoryNames.methods.count>(kOwnMethods);
const std::array<C::Prop, 7> C::kPropRows = CardPropRows<C>();
const std::span<const C::Method> C::kMethods = kMethodRows;
const std::span<const C::Prop> C::kProps = kPropRows;
// clang-format off
namespace {
constexpr MethodDoc kOwnMethodDocs[] = {
    {u"GetMemoryCardType", "out number Type(0 not recognised, 1 SLE4428, 2 SLE4442, 3 I2C)", "", ""},
};
constexpr auto kMethodDocRows = WithConnectDoc(WithCardMethodDocs(kOwnMethodDocs), "ATR, the memory card type; the vendor library of an OMNIKEY or SCM reader is loaded here", "6, 7, 8, 10");
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCCard_Memory1C::kMethodDocs = kMethodDocRows;
const std::span<const PropDoc> CPCSCCard_Memory1C::kPropDocs = kCardPropDocs;

C::CPCSCCard_Memory1C(PcscEnv env) : C(env, MemoryCardLibraries::Installed()) {}

// The card is built before the common part binds to it: members are
// initialised after bases, so the base only keeps the reference here.
C::CPCSCCard_Memory1C(PcscEnv env, MemoryCardLibraries libraries)
    : CCardComponent(kInfo, card_), card_(env, std::move(libraries)) {}

void C::GetMemoryCardType(Args& a) {
  a.Set(0, std::int32_t{static_cast<std::uint8_t>(card_.GetMemoryCardType())});
}

IUnknownLike* factories::CreatePCSCCard_Memory() {
  return static_cast<IInitDone*>(new CPCSCCard_Memory1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
