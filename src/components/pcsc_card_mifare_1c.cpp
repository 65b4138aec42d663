/*
 * Converts script arguments for Mifare Classic operations, hands them to card_, and returns
 * results through Args or leaves them in the card object as Response and StatusWord. The usual
 * order is Connect, LoadKey, Authenticate for one sector, then block reads and writes in that
 * sector. The long operations reuse the key of the last Authenticate and change sectors
 * themselves. Connect forgets the authentication, so the sequence starts again after it. Key
 * buffers sit in wrappers that wipe them on scope exit.
 */
#include "components/pcsc_card_mifare_1c.h"

#include "addin/class_ids.h"
#include "common/code_page.h"
#include "components/charset.h"
#include "components/contactless_docs.h"
#include "components/factories.h"
#include "components/secret_bytes.h"

namespace pcsc1c {

namespace {

// These lengths count decoded bytes, not characters: a 6-byte key is 12 hex digits in the script's
// text, and a 16-byte block is 32.
constexpr std::ptrdiff_t kKeyText = kMifareKeySize;
constexpr std::ptrdiff_t kBlockText = kMifareBlockSize;

}  // namespace

const ComponentInfo CPCSCCard_Mifare_1C::kInfo{kPCSCCardMifareNames, kIID_IPCSCCard_Mifare};

namespace {
using C = CPCSCCard_Mifare_1C;
// clang-format off
constexpr C::Method kOwnMethods[] = {
    {9, u"IsContactlessStorageCardATR", 2, &C::IsContactlessStorageCardATR},
    {10, u"CardTypeFromATR", 2, &C::CardTypeFromATR},
    {11, u"GetCardType", 1, &C::GetCardType},
    {12, u"OverrideCardType", 1, &C::OverrideCardType},
    {13, u"GetUID", 1, &C::GetUID},
    {14, u"TBlockFromBlock", 2, &C::TBlockFromBlock},
    {15, u"FirstBlockOfSector", 2, &C::FirstBlockOfSector},
    {16, u"SectorFromBlock", 2, &C::SectorFromBlock},
    {17, u"GetSectorCount", 1, &C::GetSectorCount},
    {18, u"GetDataBlockCount", 1, &C::GetDataBlockCount},
    {19, u"GetKeySlotCount", 2, &C::GetKeySlotCount},
    {20, u"LoadKey", 4, &C::LoadKey, SecretParams(3)},
    {21, u"Authenticate", 4, &C::Authenticate},
    {22, u"ReadBinary", 1, &C::ReadBinary},
    {23, u"UpdateBinary", 2, &C::UpdateBinary},
    {24, u"CheckBlockMap", 1, &C::CheckBlockMap},
    {25, u"ReadBinaryLong", 3, &C::ReadBinaryLong},
    {26, u"WriteBinaryLong", 3, &C::WriteBinaryLong},
    {27, u"ReadTBlock", 6, &C::ReadTBlock, SecretParams(5)},
    {28, u"WriteTBlock", 7, &C::WriteTBlock, SecretParams(1, 2)},
    {29, u"ReadVBlock", 2, &C::ReadVBlock},
    {30, u"WriteVBlock", 3, &C::WriteVBlock},
    {31, u"Increment", 2, &C::Increment},
    {32, u"Decrement", 2, &C::Decrement},
    {33, u"MakeBinaryCode", 2, &C::MakeBinaryCode, SecretParams(0, 1)},
};
// clang-format on
}  // namespace

// The 9 common rows and the 25 above make 34. Arrays of different sizes do not convert, so a row
// added without changing the size in the header and here stops the build.
const std::array<C::Method, 34> C::kMethodRows =
    JoinCardMethodRows<kPCSCCardMifareNames.methods.count>(kOwnMethods);
const std::array<C::Prop, 7> C::kPropRows = CardPropRows<C>();
// A span owns nothing, so the rows behind it must stay in static storage.
const std::span<const C::Method> C::kMethods = kMethodRows;
const std::span<const C::Prop> C::kProps = kPropRows;
// clang-format off
namespace {
// Holds 20 entries for 25 own methods; the ATR, card type and UID methods are described by
// kContactlessMethodDocs, which the Ultralight component shares.
constexpr MethodDoc kOwnMethodDocs[] = {
    {u"TBlockFromBlock", "in number Block(0-255); out number TrailerBlock", "", "0"},
    {u"FirstBlockOfSector", "in number Sector(0-39); out number Block", "", "0"},
    {u"SectorFromBlock", "in number Block(0-255); out number Sector", "", "0"},
    {u"GetSectorCount", "out number Count(16 for 1K, 40 for 4K, 0 for another card type)", "", ""},
    {u"GetDataBlockCount", "out number Count(data blocks without block 0: 47 for 1K, 215 for 4K, 0 otherwise)", "", ""},
    {u"GetKeySlotCount", "in number KeyInReader(-1 keys held in the reader, 0 in the component); out number Count(SCM 1/0, OMNIKEY 16/0, ACR122 0/16, other ACS 16/16)", "", "7"},
    {u"LoadKey", "in number KeyInReader(-1 / 0); in number KeyType(96 = 0x60 key A, 97 = 0x61 key B); in number KeyNumber(below GetKeySlotCount); in text Key(hex, 6 bytes)", "the reader's key slot, or the component's key cache (ACS, KeyInReader 0)", "0, 4, 7"},
    {u"Authenticate", "in number Sector(0-39); in number KeyInReader(-1 / 0, as loaded); in number KeyType(96 key A, 97 key B); in number KeyNumber(as loaded)", "the authenticated sector and key, used by the long operations", "0, 4, 7, 14"},
    {u"ReadBinary", "in number Block(in the authenticated sector)", "Response (16 bytes and 9000), StatusWord", "0, 4, 14"},
    {u"UpdateBinary", "in number Block(a data block of the authenticated sector); in text Data(hex, 16 bytes)", "Response, StatusWord", "0, 4, 14"},
    {u"CheckBlockMap", "in text BlockMap(hex, one byte per block number, no trailers; empty: the default map)", "", "0, 18"},
    {u"ReadBinaryLong", "in text BlockMap(hex, one byte per block; empty: every data block but block 0, in order); in number Offset(bytes into the map); in number Length(bytes)", "Response (the bytes read, no status word); re-authenticates each sector with the key of the last Authenticate", "0, 4, 14"},
    {u"WriteBinaryLong", "in text BlockMap(hex, one byte per block; empty: every data block but block 0, in order); in number Offset(bytes into the map); in text Data(hex)", "re-authenticates each sector with the key of the last Authenticate", "0, 4, 14"},
    {u"ReadTBlock", "in number Sector(0-39); out number Condition0(access bits C1C2C3 of block 0); out number Condition1; out number Condition2; out number Condition3(of the trailer); out text KeyB(hex, 6 bytes, as the card returns it)", "", "0, 3, 4, 14"},
    {u"WriteTBlock", "in number Sector(0-39); in text KeyA(hex, 6 bytes); in text KeyB(hex, 6 bytes); in number Condition0(0-7); in number Condition1(0-7); in number Condition2(0-7); in number Condition3(0-7, of the trailer)", "the sector's trailer", "0, 4, 14"},
    {u"ReadVBlock", "in number Block(a value block); out number Value(signed 32-bit)", "", "0, 4, 14"},
    {u"WriteVBlock", "in number Block(a data block); in number Value(signed 32-bit); in number Address(0-255)", "", "0, 4, 14"},
    {u"Increment", "in number Block(a value block); in number Value(added)", "", "0, 4, 14"},
    {u"Decrement", "in number Block(a value block); in number Value(subtracted)", "", "0, 4, 14"},
    {u"MakeBinaryCode", "in text Text(at most 6 bytes in the 8-bit code page); out text Key(hex, 6 bytes, zero-padded)", "", "13"},
};
constexpr auto kMethodDocRows = WithConnectDoc(WithCardMethodDocs(kContactlessMethodDocs, kOwnMethodDocs), "ATR, the card type; the authentication is forgotten (ACS, SCM and OMNIKEY contactless readers only)", "6, 7, 10, 18");
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCCard_Mifare_1C::kMethodDocs = kMethodDocRows;
const std::span<const PropDoc> CPCSCCard_Mifare_1C::kPropDocs = kCardPropDocs;

// The card is built before the common part binds to it: members are
// initialised after bases, so the base only keeps the reference here.
C::CPCSCCard_Mifare_1C(PcscEnv env) : CCardComponent(kInfo, card_), card_(env) {}

// Judges the ATR text passed in, through a static function, so it needs no connected card and
// leaves card_ untouched.
void C::IsContactlessStorageCardATR(Args& a) {
  const Bytes atr = a.Hex(0);
  a.Set(1, TruthValue(CPCSCCard_Mifare::IsContactlessStorageCardATR(atr)));
}

void C::CardTypeFromATR(Args& a) {
  const Bytes atr = a.Hex(0);
  // Brace initialisation refuses a narrowing conversion, so the build fails if the card class ever
  // returns a type that int32 cannot hold in full.
  a.Set(1, std::int32_t{CPCSCCard_Mifare::CardTypeFromATR(atr)});
}

void C::GetCardType(Args& a) { a.Set(0, std::int32_t{card_.GetCardType()}); }

void C::OverrideCardType(Args& a) { card_.OverrideCardType(a.Word(0)); }

void C::GetUID(Args& a) { a.SetHex(0, card_.GetUID()); }

// The pcsc1c:: qualifier is needed: inside the class the plain name finds this handler and hides
// the free function. For example, block 5 lies in sector 1 (blocks 4 to 7), whose trailer is block
// 7.
void C::TBlockFromBlock(Args& a) { a.Set(1, std::int32_t{pcsc1c::TBlockFromBlock(a.Byte(0))}); }

// On a 4K card sectors 0 to 31 have 4 blocks and sectors 32 to 39 have 16, so sector 32 starts at
// block 128 and sector 39 at 128 + 7 * 16 = 240, which still fits a byte.
void C::FirstBlockOfSector(Args& a) {
  a.Set(1, std::int32_t{pcsc1c::FirstBlockOfSector(a.Byte(0))});
}

// The inverse direction must respect the same change of sector size: block 200 is (200 - 128) / 16
// = 4 sectors past sector 32, so sector 36.
void C::SectorFromBlock(Args& a) { a.Set(1, std::int32_t{pcsc1c::SectorFromBlock(a.Byte(0))}); }

void C::GetSectorCount(Args& a) { a.Set(0, std::int32_t{card_.GetSectorCount()}); }

// Trailers and block 0 are left out: 16 * 3 - 1 = 47 for 1K, and 32 * 3 + 8 * 15 - 1 = 215 for 4K.
void C::GetDataBlockCount(Args& a) { a.Set(0, std::int32_t{card_.GetDataBlockCount()}); }

// The count depends on where the key is to be held as well as on the reader, and can be 0, in
// which case no key number is valid for that place.
void C::GetKeySlotCount(Args& a) { a.Set(1, std::int32_t{card_.GetKeySlotCount(a.Flag(0))}); }

// Reading into locals fixes the conversion order as 0, 1, 2, 3; as operands of a single call the
// order would be unspecified. The key comes last and goes straight into its wiping wrapper.
void C::LoadKey(Args& a) {
  const bool keyInReader = a.Flag(0);
  const std::uint8_t keyType = a.Byte(1);
  const std::uint8_t keyNumber = a.Byte(2);
  const SecretBytes key(a.Hex(3, kKeyText));
  card_.LoadKey(keyInReader, keyType, keyNumber, key.span());
}

// Place, type and number must be those given to LoadKey, since they select the stored key; no key
// bytes pass through here.
void C::Authenticate(Args& a) { card_.Authenticate(a.Byte(0), a.Flag(1), a.Byte(2), a.Byte(3)); }

// Nothing is written to Args: the script takes the 16 bytes from Response after the call.
void C::ReadBinary(Args& a) { card_.ReadBinary(a.Byte(0)); }

void C::UpdateBinary(Args& a) {
  const std::uint8_t block = a.Byte(0);
  const Bytes data = a.Hex(1, kBlockText);
  card_.UpdateBinary(block, data);
}

// No output is set, so the script has just the call's success or failure to go by.
void C::CheckBlockMap(Args& a) { card_.CheckBlockMap(a.Hex(0)); }

// The offset counts bytes across the mapped blocks, not card addresses. With an empty map the
// order is 1, 2, 4, 5 and so on, so offset 40 is 2 * 16 + 8, byte 8 of block 4; a length of 16
// then ends at byte 7 of block 5.
void C::ReadBinaryLong(Args& a) {
  const Bytes map = a.Hex(0);
  card_.ReadBinaryLong(map, a.U32(1), a.U32(2));
}

void C::WriteBinaryLong(Args& a) {
  const Bytes map = a.Hex(0);
  const std::uint32_t offset = a.U32(1);
  const Bytes data = a.Hex(2);
  card_.WriteBinaryLong(map, offset, data);
}

// Gives back no key A, so a script cannot rebuild a whole trailer from this call and must know
// both keys before it calls WriteTBlock.
void C::ReadTBlock(Args& a) {
  TrailerFields trailer = card_.ReadTBlock(a.Byte(0));
  // Declared after trailer and therefore destroyed before it, so the wipe runs while the key's
  // storage still exists, also if a Set below throws. This is also why trailer is not const.
  const WipeOnExit wipeKey{trailer.keyB};
  // Conditions 0 to 3 land in arguments 1 to 4, the last being the trailer's own; key B follows in
  // argument 5.
  for (std::size_t i = 0; i < trailer.conditions.size(); ++i) {
    a.Set(1 + i, std::int32_t{trailer.conditions[i]});
  }
  a.SetHex(5, trailer.keyB.data(), trailer.keyB.size());
}

// Replaces both keys and all access conditions of the sector at once; a wrong value here can lock
// the sector for good.
void C::WriteTBlock(Args& a) {
  const std::uint8_t sector = a.Byte(0);
  const SecretBytes keyA(a.Hex(1, kKeyText));
  const SecretBytes keyB(a.Hex(2, kKeyText));
  // Elements of a braced list are evaluated left to right, so arguments 3 to 6 are converted in
  // order and condition i comes from argument 3 + i.
  const AccessConditions conditions{a.Byte(3), a.Byte(4), a.Byte(5), a.Byte(6)};
  // The general-purpose byte is not the script's to set.
  card_.WriteTBlock(sector, keyA.span(), keyB.span(), conditions, 0x00);
}

void C::ReadVBlock(Args& a) { a.Set(1, card_.ReadVBlock(a.Byte(0))); }

// The value is a signed 32-bit number, while the address is one byte stored beside it in the value
// block.
void C::WriteVBlock(Args& a) { card_.WriteVBlock(a.Byte(0), a.Int(1), a.Byte(2)); }

void C::Increment(Args& a) { card_.Increment(a.Byte(0), a.Int(1)); }

// The amount is given as a positive number to subtract; the sign is not what separates this call
// from Increment.
void C::Decrement(Args& a) { card_.Decrement(a.Byte(0), a.Int(1)); }

// The key depends on the calling thread's ANSI code page, so non-ASCII text can give another key
// on another system. Plain "abc" becomes 61 62 63 00 00 00. Both the encoded text and the key are
// held in wiping wrappers.
void C::MakeBinaryCode(Args& a) {
  const SecretBytes text(EncodeAnsi(a.Text(0), ThreadAnsiCodePage()));
  const Secret<MifareKey> key(CPCSCCard_Mifare::MakeBinaryCode(text.span()));
  a.SetHex(1, key.value().data(), key.size());
}

// Returns a raw pointer to a new object, so ownership passes to the caller; the cast names the
// base through which it is seen as IUnknownLike.
IUnknownLike* factories::CreatePCSCCard_Mifare() {
  return static_cast<IInitDone*>(new CPCSCCard_Mifare_1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
