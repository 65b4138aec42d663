#include "components/pcsc_card_sle4428_1c.h"

#include "addin/class_ids.h"
#include "components/factories.h"
#include "components/secret_bytes.h"

namespace pcsc1c {

const ComponentInfo CPCSCCard_SLE4428_1C::kInfo{kPCSCCardSLE4428Names, kIID_IPCSCCard_SLE4428};

namespace {
using C = CPCSCCard_SLE4428_1C;
// clang-format off
constexpr C::Method kOwnMethods[] = {
    {9, u"GetMemoryCardType", 1, &C::GetMemoryCardType},
    {10, u"PresentPIN", 1, &C::PresentPIN, SecretParams(0)},
    {11, u"WritePIN", 1, &C::WritePIN, SecretParams(0)},
    {12, u"Read", 2, &C::Read},
    {13, u"Write", 2, &C::Write},
    {14, u"IsByteProtected", 2, &C::IsByteProtected},
    {15, u"ProtectByte", 1, &C::ProtectByte},
};
// clang-format on
}  // namespace

const std::array<C::Method, 16> C::kMethodRows =
    JoinCardMethodRows<kPCSCCardSLE4428Names.methods.count>(kOwnMethods);
const std::array<C::Prop, 7> C::kPropRows = CardPropRows<C>();
const std::span<const C::Method> C::kMethods = kMethodRows;
const std::span<const C::Prop> C::kProps = kPropRows;

C::CPCSCCard_SLE4428_1C(PcscEnv env) : C(env, MemoryCardLibraries::Installed()) {}

// The card is built before the common part binds to it: members are
// initialised after bases, so the base only keeps the reference here.
C::CPCSCCard_SLE4428_1C(PcscEnv env, MemoryCardLibraries libraries)
    : CCardComponent(kInfo, card_), card_(env, std::move(libraries)) {}

void C::GetMemoryCardType(Args& a) {
  a.Set(0, std::int32_t{static_cast<std::uint8_t>(card_.GetMemoryCardType())});
}

// The PIN's bytes are wiped before the argument's copy is freed.
void C::PresentPIN(Args& a) {
  const SecretBytes pin(a.Hex(0, kSle4428PinLength));
  card_.PresentPIN(pin.span());
}

void C::WritePIN(Args& a) {
  const SecretBytes pin(a.Hex(0, kSle4428PinLength));
  card_.WritePIN(pin.span());
}

void C::Read(Args& a) { card_.Read(a.U32(0), a.U32(1)); }

void C::Write(Args& a) {
  const std::uint32_t address = a.U32(0);
  const Bytes data = a.Hex(1);
  card_.Write(address, data);
}

void C::IsByteProtected(Args& a) { a.Set(1, TruthValue(card_.IsByteProtected(a.U32(0)))); }

void C::ProtectByte(Args& a) { card_.ProtectByte(a.U32(0)); }

IUnknownLike* factories::CreatePCSCCard_SLE4428() {
  return static_cast<IInitDone*>(new CPCSCCard_SLE4428_1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
