/*
 * Converts script arguments for SLE4428 operations and passes them to card_. After Connect the
 * script can read; before it writes, protects a byte or changes the PIN, it has to present the
 * current PIN, which holds until the next Connect. Bytes read are left in Response, while the card
 * kind and the protection state come back through Args. PIN bytes are kept in wrappers that wipe
 * them.
 */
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

// 9 common rows plus the 7 above give 16; an array of another size would not convert, so a
// mismatch stops the build.
const std::array<C::Method, 16> C::kMethodRows =
    JoinCardMethodRows<kPCSCCardSLE4428Names.methods.count>(kOwnMethods);
const std::array<C::Prop, 7> C::kPropRows = CardPropRows<C>();
const std::span<const C::Method> C::kMethods = kMethodRows;
const std::span<const C::Prop> C::kProps = kPropRows;
// clang-format off
namespace {
constexpr MethodDoc kOwnMethodDocs[] = {
    {u"GetMemoryCardType", "out number Type(0 not recognised, 1 SLE4428, 2 SLE4442, 3 I2C)", "", ""},
    {u"PresentPIN", "in text PIN(hex, 2 bytes)", "the PIN presented for this connection", "0, 4, 7, 8, 10, 11, 12"},
    {u"WritePIN", "in text NewPIN(hex, 2 bytes)", "the card's PIN (PresentPIN first)", "0, 4, 7, 8, 10, 14"},
    {u"Read", "in number Address(0-1023); in number Length(bytes)", "Response (the bytes read)", "0, 4, 7, 8, 10"},
    {u"Write", "in number Address(0-1023); in text Data(hex)", "", "0, 4, 7, 8, 10, 14"},
    {u"IsByteProtected", "in number Address(0-1023); out number Protected(-1 protected, 0 not)", "", "0, 4, 7, 8, 10"},
    {u"ProtectByte", "in number Address(0-1023)", "the byte protected for good", "0, 4, 7, 8, 10, 14"},
};
// Replaces the common text for Connect, because here it also drops the presented PIN and loads a
// vendor library for some readers.
constexpr auto kMethodDocRows = WithConnectDoc(WithCardMethodDocs(kOwnMethodDocs), "ATR, the memory card type; the PIN presented is forgotten; the vendor library of an OMNIKEY or SCM reader is loaded here", "6, 7, 8, 10");
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCCard_SLE4428_1C::kMethodDocs = kMethodDocRows;
const std::span<const PropDoc> CPCSCCard_SLE4428_1C::kPropDocs = kCardPropDocs;

// Delegates so that the card is built in one place, whichever way the libraries are supplied.
C::CPCSCCard_SLE4428_1C(PcscEnv env) : C(env, MemoryCardLibraries::Installed()) {}

// The card is built before the common part binds to it: members are
// initialised after bases, so the base only keeps the reference here.
C::CPCSCCard_SLE4428_1C(PcscEnv env, MemoryCardLibraries libraries)
    : CCardComponent(kInfo, card_), card_(env, std::move(libraries)) {}

void C::GetMemoryCardType(Args& a) {
  // The cast is made first because a scoped enum has no implicit conversion to a number; widening
  // a byte to int32 then loses nothing.
  a.Set(0, std::int32_t{static_cast<std::uint8_t>(card_.GetMemoryCardType())});
}

// The PIN's bytes are wiped before the argument's copy is freed.
void C::PresentPIN(Args& a) {
  const SecretBytes pin(a.Hex(0, kSle4428PinLength));
  card_.PresentPIN(pin.span());
}

// Takes the new PIN alone: the right to change it comes from an earlier PresentPIN on the same
// connection.
void C::WritePIN(Args& a) {
  const SecretBytes pin(a.Hex(0, kSle4428PinLength));
  card_.WritePIN(pin.span());
}

// Addresses run to 1023 and do not fit a byte, so both arguments are read as 32-bit values and the
// range is not checked in this handler.
void C::Read(Args& a) { card_.Read(a.U32(0), a.U32(1)); }

void C::Write(Args& a) {
  const std::uint32_t address = a.U32(0);
  const Bytes data = a.Hex(1);
  card_.Write(address, data);
}

// The script sees -1 for a protected byte and 0 for a writable one.
void C::IsByteProtected(Args& a) { a.Set(1, TruthValue(card_.IsByteProtected(a.U32(0)))); }

// Cannot be undone: once protected, the byte keeps its present value, so the right data must be
// written first.
void C::ProtectByte(Args& a) { card_.ProtectByte(a.U32(0)); }

IUnknownLike* factories::CreatePCSCCard_SLE4428() {
  return static_cast<IInitDone*>(new CPCSCCard_SLE4428_1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
