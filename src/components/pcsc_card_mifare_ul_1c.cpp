/*
 * Passes Mifare Ultralight page operations from a script to card_. Single-page calls take a page
 * number, while the long calls take a map of pages and treat them as one run of bytes. The
 * component has no key or authentication methods, so page access can follow directly after
 * Connect. Data read is left in the card object for the script to fetch as Response.
 */
#include "components/pcsc_card_mifare_ul_1c.h"

#include "addin/class_ids.h"
#include "components/contactless_docs.h"
#include "components/factories.h"

namespace pcsc1c {

const ComponentInfo CPCSCCard_MifareUL_1C::kInfo{kPCSCCardMifareULNames, kIID_IPCSCCard_MifareUL};

namespace {
using C = CPCSCCard_MifareUL_1C;
// clang-format off
constexpr C::Method kOwnMethods[] = {
    {9, u"IsContactlessStorageCardATR", 2, &C::IsContactlessStorageCardATR},
    {10, u"CardTypeFromATR", 2, &C::CardTypeFromATR},
    {11, u"GetCardType", 1, &C::GetCardType},
    {12, u"OverrideCardType", 1, &C::OverrideCardType},
    {13, u"GetUID", 1, &C::GetUID},
    {14, u"ReadBinary", 1, &C::ReadBinary},
    {15, u"UpdateBinary", 2, &C::UpdateBinary},
    {16, u"ReadBinaryLong", 3, &C::ReadBinaryLong},
    {17, u"WriteBinaryLong", 3, &C::WriteBinaryLong},
    {18, u"CheckPageMap", 1, &C::CheckPageMap},
};
// clang-format on
}  // namespace

// 9 common rows plus the 10 above; the size must match the header's declaration and what the join
// returns, or the build fails.
const std::array<C::Method, 19> C::kMethodRows =
    JoinCardMethodRows<kPCSCCardMifareULNames.methods.count>(kOwnMethods);
const std::array<C::Prop, 7> C::kPropRows = CardPropRows<C>();
const std::span<const C::Method> C::kMethods = kMethodRows;
const std::span<const C::Prop> C::kProps = kPropRows;
// clang-format off
namespace {
// Covers the page methods; the other five own methods take their text from kContactlessMethodDocs.
constexpr MethodDoc kOwnMethodDocs[] = {
    {u"ReadBinary", "in number Page(0-255)", "Response (the page bytes and 9000), StatusWord", "0, 4"},
    {u"UpdateBinary", "in number Page(0-255); in text Data(hex, 4 bytes)", "Response, StatusWord", "0, 4"},
    {u"ReadBinaryLong", "in text PageMap(hex, one byte per page; empty: the data pages from 4 on); in number Offset(bytes into the map); in number Length(bytes)", "Response (the bytes read, no status word)", "0, 4"},
    {u"WriteBinaryLong", "in text PageMap(hex, one byte per page; empty: the data pages from 4 on); in number Offset(bytes into the map); in text Data(hex)", "", "0, 4"},
    {u"CheckPageMap", "in text PageMap(hex, one byte per page; empty: the default map)", "", "0"},
};
// Static storage is required here, because kMethodDocs is a span that merely points to these rows.
constexpr auto kMethodDocRows = WithConnectDoc(WithCardMethodDocs(kContactlessMethodDocs, kOwnMethodDocs), "ATR, the card type (ACS, SCM and OMNIKEY contactless readers only)", "6, 7, 10, 18");
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCCard_MifareUL_1C::kMethodDocs = kMethodDocRows;
const std::span<const PropDoc> CPCSCCard_MifareUL_1C::kPropDocs = kCardPropDocs;

// The card is built before the common part binds to it: members are
// initialised after bases, so the base only keeps the reference here.
C::CPCSCCard_MifareUL_1C(PcscEnv env) : CCardComponent(kInfo, card_), card_(env) {}

// Works on the ATR text given by the script, not on the connected card's, so it can be called
// before Connect.
void C::IsContactlessStorageCardATR(Args& a) {
  const Bytes atr = a.Hex(0);
  a.Set(1, TruthValue(CPCSCCard_MifareUL::IsContactlessStorageCardATR(atr)));
}

void C::CardTypeFromATR(Args& a) {
  const Bytes atr = a.Hex(0);
  a.Set(1, std::int32_t{CPCSCCard_MifareUL::CardTypeFromATR(atr)});
}

void C::GetCardType(Args& a) { a.Set(0, std::int32_t{card_.GetCardType()}); }

// Returns nothing to the script; GetCardType is the way to see the type in force afterwards.
void C::OverrideCardType(Args& a) { card_.OverrideCardType(a.Word(0)); }

void C::GetUID(Args& a) { a.SetHex(0, card_.GetUID()); }

// Single pages go to the card as given: only page maps are held to the user
// area.
void C::ReadBinary(Args& a) { card_.ReadPage(a.Byte(0)); }

void C::UpdateBinary(Args& a) {
  const std::uint8_t page = a.Byte(0);
  // The expected length comes from the card's geometry rather than a constant, so it is looked up
  // on every call; for 4-byte pages the text has 8 hex digits.
  const Bytes data = a.Hex(1, card_.Geometry().pageSize);
  card_.WritePage(page, data);
}

// With an empty map the run starts at page 4, so offset 6 is 1 * 4 + 2, byte 2 of page 5. A length
// of 4 then takes the last two bytes of page 5 and the first two of page 6.
void C::ReadBinaryLong(Args& a) {
  const Bytes map = a.Hex(0);
  card_.ReadBinaryLong(map, a.U32(1), a.U32(2));
}

// Has the length in the data itself, so there is no length argument; map, offset and data are all
// converted before the card is touched.
void C::WriteBinaryLong(Args& a) {
  const Bytes map = a.Hex(0);
  const std::uint32_t offset = a.U32(1);
  const Bytes data = a.Hex(2);
  card_.WriteBinaryLong(map, offset, data);
}

void C::CheckPageMap(Args& a) { card_.CheckPageMap(a.Hex(0)); }

// The caller receives a new object and owns it; nothing here keeps a pointer to it.
IUnknownLike* factories::CreatePCSCCard_MifareUL() {
  return static_cast<IInitDone*>(new CPCSCCard_MifareUL_1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
