/*
 * Converts script arguments for SLE4442 operations and passes them to card_. The script connects,
 * presents the PIN, and can then write data, change the PIN or protect bytes; a new Connect
 * forgets the PIN. Protection is handled as one 32-bit mask for bytes 0 to 31, in which a set bit
 * means still writable.
 */
#include "components/pcsc_card_sle4442_1c.h"

#include "addin/class_ids.h"
#include "components/factories.h"
#include "components/secret_bytes.h"

namespace pcsc1c {

const ComponentInfo CPCSCCard_SLE4442_1C::kInfo{kPCSCCardSLE4442Names, kIID_IPCSCCard_SLE4442};

namespace {
using C = CPCSCCard_SLE4442_1C;
// clang-format off
constexpr C::Method kOwnMethods[] = {
    {9, u"GetMemoryCardType", 1, &C::GetMemoryCardType},
    {10, u"PresentPIN", 1, &C::PresentPIN, SecretParams(0)},
    {11, u"WritePIN", 1, &C::WritePIN, SecretParams(0)},
    {12, u"Read", 2, &C::Read},
    {13, u"Write", 2, &C::Write},
    {14, u"ReadProtectionMemory", 1, &C::ReadProtectionMemory},
    {15, u"WriteProtectionMemory", 1, &C::WriteProtectionMemory},
};
// clang-format on
}  // namespace

// 9 common rows plus the 7 above; the header declares the same 16, and both must follow any change
// to the list.
const std::array<C::Method, 16> C::kMethodRows =
    JoinCardMethodRows<kPCSCCardSLE4442Names.methods.count>(kOwnMethods);
const std::array<C::Prop, 7> C::kPropRows = CardPropRows<C>();
const std::span<const C::Method> C::kMethods = kMethodRows;
const std::span<const C::Prop> C::kProps = kPropRows;
// clang-format off
namespace {
// The names here must match those in the method rows, since the two tables are written separately.
constexpr MethodDoc kOwnMethodDocs[] = {
    {u"GetMemoryCardType", "out number Type(0 not recognised, 1 SLE4428, 2 SLE4442, 3 I2C)", "", ""},
    {u"PresentPIN", "in text PIN(hex, 3 bytes)", "the PIN presented for this connection", "0, 4, 7, 8, 10, 11, 12"},
    {u"WritePIN", "in text NewPIN(hex, 3 bytes)", "the card's PIN (PresentPIN first)", "0, 4, 7, 8, 10, 14"},
    {u"Read", "in number Address(0-255); in number Length(bytes)", "Response (the bytes read)", "0, 4, 7, 8, 10"},
    {u"Write", "in number Address(0-255); in text Data(hex)", "", "0, 4, 7, 8, 10, 14"},
    {u"ReadProtectionMemory", "out number Mask(bit i set: byte i still writable; bit 31 makes it negative)", "", "4, 7, 8, 10"},
    {u"WriteProtectionMemory", "in number Mask(a 0 bit protects that byte of 0-31 for good)", "", "4, 7, 8, 10, 14"},
};
constexpr auto kMethodDocRows = WithConnectDoc(WithCardMethodDocs(kOwnMethodDocs), "ATR, the memory card type; the PIN presented is forgotten; the vendor library of an OMNIKEY or SCM reader is loaded here", "6, 7, 8, 10");
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCCard_SLE4442_1C::kMethodDocs = kMethodDocRows;
const std::span<const PropDoc> CPCSCCard_SLE4442_1C::kPropDocs = kCardPropDocs;

// Uses the installed vendor libraries; a caller with its own set takes the other constructor.
C::CPCSCCard_SLE4442_1C(PcscEnv env) : C(env, MemoryCardLibraries::Installed()) {}

// The card is built before the common part binds to it: members are
// initialised after bases, so the base only keeps the reference here.
C::CPCSCCard_SLE4442_1C(PcscEnv env, MemoryCardLibraries libraries)
    : CCardComponent(kInfo, card_), card_(env, std::move(libraries)) {}

void C::GetMemoryCardType(Args& a) {
  a.Set(0, std::int32_t{static_cast<std::uint8_t>(card_.GetMemoryCardType())});
}

// The PIN's bytes are wiped before the argument's copy is freed.
void C::PresentPIN(Args& a) {
  const SecretBytes pin(a.Hex(0, kSle4442PinLength));
  card_.PresentPIN(pin.span());
}

// Expects 3 bytes, so 6 hex digits, and relies on an earlier PresentPIN. The wrapper wipes the
// bytes on return and also if the card call throws.
void C::WritePIN(Args& a) {
  const SecretBytes pin(a.Hex(0, kSle4442PinLength));
  card_.WritePIN(pin.span());
}

// The address fits a byte, but the length does not always: reading the whole card from address 0
// takes 256, one more than a byte can hold.
void C::Read(Args& a) { card_.Read(a.Byte(0), a.U32(1)); }

void C::Write(Args& a) {
  const std::uint8_t address = a.Byte(0);
  const Bytes data = a.Hex(1);
  card_.Write(address, data);
}

// Bit 31 of the mask makes the script's number negative.
void C::ReadProtectionMemory(Args& a) {
  // With nothing protected the mask is 0xFFFFFFFF and the script gets -1; with bytes 0 to 3
  // protected it is 0xFFFFFFF0, which arrives as -16.
  a.Set(0, static_cast<std::int32_t>(card_.ReadProtectionMemory()));
}

// A zero bit protects its byte permanently, so 0 would freeze all 32 bytes and 0xFFFFFFFF none. To
// protect byte 5 alone, clear bit 5: 0xFFFFFFDF.
void C::WriteProtectionMemory(Args& a) { card_.WriteProtectionMemory(a.U32(0)); }

// Makes the object with the system's PC/SC environment and hands it over; releasing it is up to
// the caller.
IUnknownLike* factories::CreatePCSCCard_SLE4442() {
  return static_cast<IInitDone*>(new CPCSCCard_SLE4442_1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
