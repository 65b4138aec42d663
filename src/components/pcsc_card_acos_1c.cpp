#include "components/pcsc_card_acos_1c.h"

#include <algorithm>

#include "addin/class_ids.h"
#include "cards/acos/acos_errors.h"
#include "common/code_page.h"
#include "components/charset.h"
#include "components/factories.h"
#include "components/secret_bytes.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

using Self = CPCSCCard_ACOS_1C;

// These lengths count decoded bytes, not digits: 8 bytes are 16 hexadecimal digits, and a double
// key of 16 bytes is 32.
constexpr std::ptrdiff_t kBlockText = kAcosBlockSize;
constexpr std::ptrdiff_t kDoubleKeyText = 2 * kAcosBlockSize;

// clang-format off
constexpr MethodDef<Self> kOwnMethods[] = {
    {9, u"GetVersion", 1, &Self::GetVersion},
    {10, u"IsBuggedACOS3_KcKt", 1, &Self::IsBuggedACOS3_KcKt},
    {11, u"GetStage", 1, &Self::GetStage},
    {12, u"GetSerialNumber", 1, &Self::GetSerialNumber},
    {13, u"ReadManufacturerOptions", 1, &Self::ReadManufacturerOptions},
    {14, u"ReadPersonalizationOptions", 3, &Self::ReadPersonalizationOptions},
    {15, u"ReadFileDefinitionBlockEx", 8, &Self::ReadFileDefinitionBlockEx},
    {16, u"ReadBinaryFileDefinitionBlock", 6, &Self::ReadBinaryFileDefinitionBlock},
    {17, u"GetMemorySpace", 2, &Self::GetMemorySpace},
    {18, u"SetCardSpeed", 1, &Self::SetCardSpeed},
    {19, u"GetCardSpeed", 1, &Self::GetCardSpeed},
    {20, u"Manufacture", 1, &Self::Manufacture},
    {21, u"Personalize", 4, &Self::Personalize},
    {22, u"ClearCard", 0, &Self::ClearCard},
    {23, u"GetMaximumFileRecordsCount", 2, &Self::GetMaximumFileRecordsCount},
    {24, u"GetMaximumBinaryFileSize", 1, &Self::GetMaximumBinaryFileSize},
    {25, u"WriteFileDefinitionBlockEx", 8, &Self::WriteFileDefinitionBlockEx},
    {26, u"WriteBinaryFileDefinitionBlock", 7, &Self::WriteBinaryFileDefinitionBlock},
    {27, u"ZeroFileDefinitionBlock", 1, &Self::ZeroFileDefinitionBlock},
    {28, u"ZeroAllFileDefinitionBlocksFrom", 1, &Self::ZeroAllFileDefinitionBlocksFrom},
    {29, u"WriteSecurityFile", 2, &Self::WriteSecurityFile, SecretParams(1)},
    {30, u"WriteSecurityFile3", 2, &Self::WriteSecurityFile3, SecretParams(1)},
    {31, u"WriteAccountSecurityFile1", 2, &Self::WriteAccountSecurityFile1, SecretParams(1)},
    {32, u"WriteAccountSecurityFile3", 2, &Self::WriteAccountSecurityFile3, SecretParams(1)},
    {33, u"InitAccount", 5, &Self::InitAccount},
    {34, u"Verify", 3, &Self::Verify, SecretParams(1)},
    {35, u"ChangePIN", 2, &Self::ChangePIN, SecretParams(0)},
    {36, u"MakeBinaryCode", 2, &Self::MakeBinaryCode, SecretParams(0, 1)},
    {37, u"MutualAuthenticate1", 3, &Self::MutualAuthenticate1, SecretParams(0, 1, 2)},
    {38, u"MutualAuthenticate3", 3, &Self::MutualAuthenticate3, SecretParams(0, 1, 2)},
    {39, u"StartSession", 0, &Self::StartSession},
    {40, u"GetRndT", 1, &Self::GetRndT},
    {41, u"EncryptWithSessionKey", 2, &Self::EncryptWithSessionKey, SecretParams(0, 1)},
    {42, u"DecryptWithSessionKey", 2, &Self::DecryptWithSessionKey, SecretParams(0, 1)},
    {43, u"SelectFile", 2, &Self::SelectFile},
    {44, u"ReadRecord", 2, &Self::ReadRecord},
    {45, u"WriteRecord", 2, &Self::WriteRecord, SecretParams(1)},
    {46, u"ReadBinaryFile", 3, &Self::ReadBinaryFile},
    {47, u"WriteBinaryFile", 3, &Self::WriteBinaryFile},
    {48, u"InquireAccount", 9, &Self::InquireAccount, SecretParams(1)},
    {49, u"Credit", 2, &Self::Credit, SecretParams(0)},
    {50, u"Debit", 3, &Self::Debit, SecretParams(0)},
    {51, u"RevokeDebit", 2, &Self::RevokeDebit, SecretParams(0)},
    {52, u"SMEnable", 1, &Self::SMEnable},
    {53, u"SMIsEnabled", 1, &Self::SMIsEnabled},
    {54, u"TransmitSM", 1, &Self::TransmitSM},
    {55, u"TransmitSMWithCommonSWCheck", 1, &Self::TransmitSMWithCommonSWCheck},
    {56, u"GetResponse", 0, &Self::GetPendingResponse},
};
// clang-format on

constexpr std::array<PropDef<Self>, 8> AllProps() {
  // The common part fills places 0 to 6, which leaves place 7 for the ACOS property.
  std::array<PropDef<Self>, 8> rows{};
  const auto common = CardPropRows<Self>();
  std::copy(common.begin(), common.end(), rows.begin());
  rows[7] = {7, u"ATRCheckEnforced", &Self::GetATRCheckEnforced, &Self::SetATRCheckEnforced};
  return rows;
}

// The host gets signed 32-bit integers. The bits stay the same, so values from 0x80000000 up
// arrive negative: 0xFFFFFFFF becomes -1.
std::int32_t Int(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The first byte is the most significant: 00 00 01 02 gives 258. Bytes are widened before the
// shift, because a byte promoted to int could run into the sign bit at 24.
std::uint32_t Be32(std::span<const std::uint8_t, 4> b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// A key or code decoded from its text, wiped once the call is done with it.
class SecretArg {
 public:
  SecretArg(const Args& a, std::size_t i, std::ptrdiff_t length) : bytes_(a.Hex(i, length)) {}

  std::size_t size() const { return bytes_.size(); }
  std::span<const std::uint8_t> bytes() const { return bytes_.span(); }
  // Bytes `from` .. `from` + 7 as one block, which the caller wipes.
  AcosBlock Block(std::size_t from = 0) const {
    // There is no range check: the argument must hold from + 8 bytes. Callers ensure this by
    // asking for a fixed length or, in ReadPurseKeys, by testing the size.
    AcosBlock b{};
    std::copy_n(bytes_.value().begin() + static_cast<std::ptrdiff_t>(from), b.size(), b.begin());
    return b;
  }

 private:
  SecretBytes bytes_;
};

using WipedBlock = Secret<AcosBlock>;

// The purse keys of InquireAccount and Credit: 16 bytes are both keys,
// 8 bytes the first alone.
struct PurseKeys {
  // Starts as zeros and is filled by ReadPurseKeys.
  WipedBlock first{AcosBlock{}};
  // Empty when one key was given, which lets card_ tell a missing second key from a key of zeros.
  std::optional<AcosBlock> second;
  // A plain optional does not wipe its content, so the second key is wiped here; the first is a
  // WipedBlock and sees to itself.
  ~PurseKeys() {
    if (second) WipeBytes(*second);
  }
};

// Fills a structure the caller already owns, so its destructor covers the keys from the start.
// Lengths other than 8 and 16 throw before either key is set.
void ReadPurseKeys(const SecretArg& key, PurseKeys& keys) {
  if (key.size() != kAcosBlockSize && key.size() != 2 * kAcosBlockSize) {
    throw CCodedException(CodedError::InvalidParameter, kAcosSource);
  }
  keys.first.value() = key.Block();
  if (key.size() == 2 * kAcosBlockSize) keys.second = key.Block(kAcosBlockSize);
}

}  // namespace

const ComponentInfo Self::kInfo{kPCSCCardACOSNames, kIID_IPCSCCard_ACOS};
const std::array<Self::Method, 57> Self::kMethodRows =
    JoinCardMethodRows<kPCSCCardACOSNames.methods.count>(kOwnMethods);
const std::array<Self::Prop, 8> Self::kPropRows = AllProps();
const std::span<const Self::Method> Self::kMethods = kMethodRows;
const std::span<const Self::Prop> Self::kProps = kPropRows;
// clang-format off
namespace {
// What the card's status words map to, for every command it answers.
constexpr char kAcosErrors[] = "0, 4, 9, 10, 11, 12, 14, 15, 16, 17";
constexpr MethodDoc kOwnMethodDocs[] = {
    {u"GetVersion", "out number Version(1, 308, 316, 324, 332, 364, 372 or 3256)", "", kAcosErrors},
    {u"IsBuggedACOS3_KcKt", "out number Bugged(-1 / 0)", "", kAcosErrors},
    {u"GetStage", "out number Stage(0 manufacturer, 1 personalisation, 2 user)", "", kAcosErrors},
    {u"GetSerialNumber", "out text SerialNumber(hex, 8 bytes)", "", kAcosErrors},
    {u"ReadManufacturerOptions", "out number Options(byte)", "", kAcosErrors},
    {u"ReadPersonalizationOptions", "out number OptionRegister; out number SecurityOptionRegister; out number FileCount", "", kAcosErrors},
    {u"ReadFileDefinitionBlockEx", "in number Block(index); out number FileId; out number RecordLength; out number RecordCount; out number BinarySize; out number ReadAttribute; out number WriteAttribute; out number Flags", "", kAcosErrors},
    {u"ReadBinaryFileDefinitionBlock", "in number Block(index); out number FileId; out number Size; out number ReadAttribute; out number WriteAttribute; out number Flags", "", kAcosErrors},
    {u"GetMemorySpace", "out number Total(bytes); out number Free(bytes)", "", kAcosErrors},
    {u"SetCardSpeed", "in number Rate(bits per second, 2147483647 for the fastest)", "", kAcosErrors},
    {u"GetCardSpeed", "out number Rate(bits per second)", "", kAcosErrors},
    {u"Manufacture", "in number Options(manufacturer options byte)", "", kAcosErrors},
    {u"Personalize", "in number OptionRegister; in number SecurityOptionRegister; in number FileCount; in number Completed(-1 ends personalisation for good, 0 not)", "", kAcosErrors},
    {u"ClearCard", "", "the card's user data erased (manufacturer stage only)", kAcosErrors},
    {u"GetMaximumFileRecordsCount", "in number RecordLength; out number Records(that fit)", "", kAcosErrors},
    {u"GetMaximumBinaryFileSize", "out number Size(bytes)", "", kAcosErrors},
    {u"WriteFileDefinitionBlockEx", "in number Block(index); in number FileId; in number RecordLength; in number RecordCount; in number BinarySize; in number ReadAttribute; in number WriteAttribute; in number Flags", "", kAcosErrors},
    {u"WriteBinaryFileDefinitionBlock", "in number Block(index); in number FileId; in number Size(0-65535); in number ReadAttribute; in number WriteAttribute; in number Flags; out number ActualSize", "", kAcosErrors},
    {u"ZeroFileDefinitionBlock", "in number Block(index)", "", kAcosErrors},
    {u"ZeroAllFileDefinitionBlocksFrom", "in number Block(first index)", "", kAcosErrors},
    {u"WriteSecurityFile", "in number Record(number); in text Code(hex, 8 bytes)", "", kAcosErrors},
    {u"WriteSecurityFile3", "in number Record(number; 2 also writes record 12, others record 13); in text Key(hex, 16 bytes)", "", kAcosErrors},
    {u"WriteAccountSecurityFile1", "in number KeyNumber; in text Key(hex, 8 bytes)", "", kAcosErrors},
    {u"WriteAccountSecurityFile3", "in number KeyNumber; in text Key(hex, 16 bytes, left half first)", "", kAcosErrors},
    {u"InitAccount", "in number AccountId; in number Balance; in number MaxBalance; in number CreditTerminal(reference); in number DebitTerminal(reference)", "", kAcosErrors},
    {u"Verify", "in number CodeNumber; in text Code(hex, 8 bytes); in number WithSessionKey(-1 encrypt with the session key, 0 plain)", "", kAcosErrors},
    {u"ChangePIN", "in text NewPIN(hex, 8 bytes); in number WithSessionKey(-1 / 0)", "", kAcosErrors},
    {u"MakeBinaryCode", "in text Text(at most 8 bytes in the 8-bit code page); out text Code(hex, 8 bytes)", "", "13"},
    {u"MutualAuthenticate1", "in text Kc(hex, 8 bytes, card key); in text Kt(hex, 8 bytes, terminal key); out text SessionKey(hex, 8 bytes)", "the session key of EncryptWithSessionKey and secure messaging", kAcosErrors},
    {u"MutualAuthenticate3", "in text Kc(hex, 16 bytes, left half first); in text Kt(hex, 16 bytes); out text SessionKey(hex, 16 bytes)", "the session key of EncryptWithSessionKey and secure messaging", kAcosErrors},
    {u"StartSession", "", "Response (the card's challenge), StatusWord", kAcosErrors},
    {u"GetRndT", "out text RndT(hex, 8 bytes, the terminal's random)", "", ""},
    {u"EncryptWithSessionKey", "in text Block(hex, 8 bytes); out text Result(hex, 8 bytes)", "", "0, 2"},
    {u"DecryptWithSessionKey", "in text Block(hex, 8 bytes); out text Result(hex, 8 bytes)", "", "0, 2"},
    {u"SelectFile", "in number FileId; out number FileIndex(255 when the card gave none)", "Response, StatusWord", kAcosErrors},
    {u"ReadRecord", "in number Record(number); in number Length(bytes)", "Response (the record, then the status word), StatusWord", kAcosErrors},
    {u"WriteRecord", "in number Record(number); in text Data(hex, any length)", "Response, StatusWord", kAcosErrors},
    {u"ReadBinaryFile", "in number FileId; in number Offset(bytes); in number Length(bytes)", "Response (the bytes, without the status word)", kAcosErrors},
    {u"WriteBinaryFile", "in number FileId; in number Offset(bytes); in text Data(hex, any length)", "", kAcosErrors},
    {u"InquireAccount", "in number KeyNumber; in text Key(hex, 8 bytes DES or 16 bytes triple DES); out number Balance; out number MaxBalance; out number TransactionCounter; out number AccountId; out number CreditTerminal; out number DebitTerminal; out number LastTransactionType", "", kAcosErrors},
    {u"Credit", "in text Key(hex, 8 or 16 bytes, the credit key); in number Amount", "", kAcosErrors},
    {u"Debit", "in text Key(hex, 16 bytes, the debit key); in number Amount; in number Certificate(-1 wanted, 0 not; ACOS3 only)", "", kAcosErrors},
    {u"RevokeDebit", "in text Key(hex, 16 bytes, the revoke-debit key); in number Amount", "", kAcosErrors},
    {u"SMEnable", "in number On(-1 secure messaging on, 0 off)", "", ""},
    {u"SMIsEnabled", "out number Enabled(-1 / 0)", "", ""},
    {u"TransmitSM", "in text Command(hex, any length)", "Response, StatusWord", kAcosErrors},
    {u"TransmitSMWithCommonSWCheck", "in text Command(hex, any length)", "Response, StatusWord", kAcosErrors},
    {u"GetResponse", "", "Response, StatusWord", kAcosErrors},
};
constexpr auto kMethodDocRows = WithConnectDoc(WithCardMethodDocs(kOwnMethodDocs), "ATR; ConnectionPreferredProtocols := 1 (T=0) first; the session and secure messaging are forgotten", "6, 10, 18");
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCCard_ACOS_1C::kMethodDocs = kMethodDocRows;
namespace {
// The common seven, but Connect asks for T=0 and the card is reset when let go.
constexpr std::array<PropDoc, 8> kPropDocRows{{
    kCardPropDocs[0],
    kCardPropDocs[1],
    {u"ConnectionPreferredProtocols",
     "number: bits 1 T=0, 2 T=1; Connect sets it to 1 (T=0) "
     "first, so a value written here does not survive it"},
    {u"ConnectionDisconnectDisposition",
     "number: 0 leave, 1 reset (default here), 2 unpower, "
     "3 eject"},
    kCardPropDocs[4],
    kCardPropDocs[5],
    kCardPropDocs[6],
    {u"ATRCheckEnforced",
     "number: -1 (default) Connect refuses a card whose ATR is not an "
     "ACOS one with coded error 18; 0 it connects any card; only -1 sets it"},
}};
}  // namespace
const std::span<const PropDoc> CPCSCCard_ACOS_1C::kPropDocs = kPropDocRows;

// The card is built before the common part binds to it: members are
// initialised after bases, so the base only keeps the reference here.
Self::CPCSCCard_ACOS_1C(PcscEnv env) : CCardComponent(kInfo, card_), card_(env) {}

void Self::GetVersion(Args& a) { a.Set(0, Int(card_.GetVersion())); }
void Self::IsBuggedACOS3_KcKt(Args& a) { a.Set(0, TruthValue(card_.IsBuggedACOS3_KcKt())); }
void Self::GetStage(Args& a) { a.Set(0, std::int32_t{card_.GetStage()}); }
void Self::GetSerialNumber(Args& a) {
  // The serial number is one block, so the host gets 16 hexadecimal digits.
  const AcosBlock serial = card_.GetSerialNumber();
  a.SetHex(0, serial.data(), serial.size());
}
void Self::ReadManufacturerOptions(Args& a) {
  a.Set(0, std::int32_t{card_.ReadManufacturerOptions()});
}
void Self::ReadPersonalizationOptions(Args& a) {
  // One call to card_ supplies the three outputs. They are set after it returns, so an error from
  // the card leaves them untouched; the other reading methods follow the same order.
  const auto o = card_.ReadPersonalizationOptions();
  a.Set(0, std::int32_t{o.optionRegister});
  a.Set(1, std::int32_t{o.securityOptionRegister});
  a.Set(2, std::int32_t{o.fileCount});
}

void Self::ReadFileDefinitionBlockEx(Args& a) {
  const FileDefinition f = card_.ReadFileDefinitionBlockEx(a.Byte(0));
  a.Set(1, std::int32_t{f.fileId});
  a.Set(2, std::int32_t{f.recordLength});
  a.Set(3, std::int32_t{f.recordCount});
  a.Set(4, std::int32_t{f.binarySize});
  a.Set(5, std::int32_t{f.readAttribute});
  a.Set(6, std::int32_t{f.writeAttribute});
  a.Set(7, std::int32_t{f.flags});
}

void Self::ReadBinaryFileDefinitionBlock(Args& a) {
  const FileDefinition f = card_.ReadFileDefinitionBlockEx(a.Byte(0));
  a.Set(1, std::int32_t{f.fileId});
  a.Set(2, Int(f.Size()));
  a.Set(3, std::int32_t{f.readAttribute});
  a.Set(4, std::int32_t{f.writeAttribute});
  a.Set(5, std::int32_t{f.flags});
}

void Self::GetMemorySpace(Args& a) {
  // Both figures come from a single call, so they belong to the same reading of the card.
  const auto space = card_.GetMemorySpace();
  a.Set(0, Int(space.total));
  a.Set(1, Int(space.free));
}

void Self::SetCardSpeed(Args& a) { card_.SetCardSpeed(a.U32(0)); }
void Self::GetCardSpeed(Args& a) { a.Set(0, Int(card_.GetCardSpeed())); }
void Self::Manufacture(Args& a) { card_.Manufacture(a.Byte(0)); }
void Self::Personalize(Args& a) { card_.Personalize(a.Byte(0), a.Byte(1), a.Byte(2), a.Flag(3)); }
void Self::ClearCard(Args&) { card_.ClearCard(); }
void Self::GetMaximumFileRecordsCount(Args& a) {
  a.Set(1, std::int32_t{card_.GetMaximumFileRecordsCount(a.Byte(0))});
}
void Self::GetMaximumBinaryFileSize(Args& a) { a.Set(0, Int(card_.GetMaximumBinaryFileSize())); }

void Self::WriteFileDefinitionBlockEx(Args& a) {
  FileDefinition f;
  f.fileId = a.Word(1);
  f.recordLength = a.Byte(2);
  f.recordCount = a.Byte(3);
  f.binarySize = a.Word(4);
  f.readAttribute = a.Byte(5);
  f.writeAttribute = a.Byte(6);
  f.flags = a.Byte(7);
  card_.WriteFileDefinitionBlockEx(a.Byte(0), f);
}

void Self::WriteBinaryFileDefinitionBlock(Args& a) {
  const std::uint32_t actual = card_.WriteBinaryFileDefinitionBlock(
      a.Byte(0), a.Word(1), a.Word(2), a.Byte(3), a.Byte(4), a.Byte(5));
  a.Set(6, Int(actual));
}

void Self::ZeroFileDefinitionBlock(Args& a) { card_.ZeroFileDefinitionBlock(a.Byte(0)); }
void Self::ZeroAllFileDefinitionBlocksFrom(Args& a) {
  card_.ZeroAllFileDefinitionBlocksFrom(a.Byte(0));
}

void Self::WriteSecurityFile(Args& a) {
  const std::uint8_t record = a.Byte(0);
  const SecretArg key(a, 1, kBlockText);
  const WipedBlock block{key.Block()};
  card_.WriteSecurityFile(record, block.value());
}

void Self::WriteSecurityFile3(Args& a) {
  const std::uint8_t record = a.Byte(0);
  const SecretArg key(a, 1, kDoubleKeyText);
  const WipedBlock left{key.Block()};
  const WipedBlock right{key.Block(kAcosBlockSize)};
  card_.WriteSecurityFile(record, left.value());
  card_.WriteSecurityFile(record == 2 ? 12 : 13, right.value());
}

void Self::WriteAccountSecurityFile1(Args& a) {
  const std::uint8_t number = a.Byte(0);
  const SecretArg key(a, 1, kBlockText);
  const WipedBlock block{key.Block()};
  card_.WriteAccountSecurityFile1(number, block.value());
}

void Self::WriteAccountSecurityFile3(Args& a) {
  const std::uint8_t number = a.Byte(0);
  const SecretArg key(a, 1, kDoubleKeyText);
  const WipedBlock left{key.Block()};
  const WipedBlock right{key.Block(kAcosBlockSize)};
  card_.WriteAccountSecurityFile3(number, left.value(), right.value());
}

void Self::InitAccount(Args& a) {
  // The five arguments are inputs and are passed on in the host's order.
  card_.InitAccount(a.U32(0), a.U32(1), a.U32(2), a.U32(3), a.U32(4));
}

void Self::Verify(Args& a) {
  const std::uint8_t number = a.Byte(0);
  const SecretArg code(a, 1, kBlockText);
  const bool encrypt = a.Flag(2);
  const WipedBlock block{code.Block()};
  card_.Verify(number, block.value(), encrypt);
}

// The PIN is argument 0 here, while Verify has its code in argument 1; the SecretParams marks in
// the method table must follow such differences, or a trace would show the value.
void Self::ChangePIN(Args& a) {
  const SecretArg pin(a, 0, kBlockText);
  const bool decrypt = a.Flag(1);
  const WipedBlock block{pin.Block()};
  card_.ChangePIN(block.value(), decrypt);
}

void Self::MakeBinaryCode(Args& a) {
  // The code depends on the thread's code page: a character outside ASCII can have another byte
  // value, or become '?', under another page.
  Bytes text = EncodeAnsi(a.Text(0), ThreadAnsiCodePage());
  // Set up before the code is made, so the encoded text is wiped even if MakeBinaryCode throws.
  const WipeOnExit wipeText{text};
  const WipedBlock code{CPCSCCard_ACOS::MakeBinaryCode(text)};
  a.SetHex(1, code.value().data(), code.value().size());
}

void Self::MutualAuthenticate1(Args& a) {
  const SecretArg cardKey(a, 0, kBlockText);
  const SecretArg terminalKey(a, 1, kBlockText);
  const WipedBlock kc{cardKey.Block()};
  const WipedBlock kt{terminalKey.Block()};
  // The session key is one block here and two in MutualAuthenticate3. It also goes to the host, so
  // argument 2 is marked secret along with the two keys.
  const WipedBlock session{card_.MutualAuthenticate1(kc.value(), kt.value())};
  a.SetHex(2, session.value().data(), session.value().size());
}

void Self::MutualAuthenticate3(Args& a) {
  // Each key is 16 bytes, split into a left block from bytes 0-7 and a right block from bytes
  // 8-15.
  const SecretArg cardKey(a, 0, kDoubleKeyText);
  const SecretArg terminalKey(a, 1, kDoubleKeyText);
  const WipedBlock kcLeft{cardKey.Block()};
  const WipedBlock kcRight{cardKey.Block(kAcosBlockSize)};
  const WipedBlock ktLeft{terminalKey.Block()};
  const WipedBlock ktRight{terminalKey.Block(kAcosBlockSize)};
  auto halves =
      card_.MutualAuthenticate3(kcLeft.value(), kcRight.value(), ktLeft.value(), ktRight.value());
  // The pair comes back as plain blocks, so these two guards wipe them. They must follow the
  // declaration of halves, because locals are destroyed in reverse order and the guards have to
  // run while it still exists.
  const WipeOnExit wipeLeft{halves.first};
  const WipeOnExit wipeRight{halves.second};
  // Sized once: growing the buffer would free a copy of the left half unwiped.
  SecretBytes session(Bytes(2 * kAcosBlockSize));
  // The inner copy runs first and returns the position after the left half, where the outer one
  // puts the right half: bytes 0-7, then 8-15.
  std::copy(halves.second.begin(), halves.second.end(),
            std::copy(halves.first.begin(), halves.first.end(), session.value().begin()));
  a.SetHex(2, session.value());
}

// Asks the card for its challenge and gives the host nothing back through the arguments.
void Self::StartSession(Args&) { card_.GetChallenge(); }

void Self::GetRndT(Args& a) {
  // Called on the class and not on card_, so it neither needs nor changes the state of this card
  // object.
  const AcosBlock random = CPCSCCard_ACOS::MakeTerminalRandom();
  a.SetHex(0, random.data(), random.size());
}

void Self::EncryptWithSessionKey(Args& a) {
  const SecretArg in(a, 0, kBlockText);
  // Not const, because the block is encrypted in place: the clear text is overwritten by the
  // result, which then goes to argument 1.
  WipedBlock block{in.Block()};
  card_.EncryptWithSessionKey(block.value());
  a.SetHex(1, block.value().data(), block.value().size());
}

// The mirror of EncryptWithSessionKey. Clear text is the input of one and the output of the other,
// so the table marks both arguments of both methods as secret.
void Self::DecryptWithSessionKey(Args& a) {
  const SecretArg in(a, 0, kBlockText);
  WipedBlock block{in.Block()};
  card_.DecryptWithSessionKey(block.value());
  a.SetHex(1, block.value().data(), block.value().size());
}

void Self::SelectFile(Args& a) { a.Set(1, std::int32_t{card_.SelectFile(a.Word(0))}); }
void Self::ReadRecord(Args& a) { card_.ReadRecord(a.Byte(0), a.Byte(1)); }

void Self::WriteRecord(Args& a) {
  const std::uint8_t record = a.Byte(0);
  // Records of the security files carry keys and codes.
  const SecretArg data(a, 1, kAnyLength);
  card_.WriteRecord(data.bytes(), record);
}

void Self::ReadBinaryFile(Args& a) { card_.ReadBinaryFile(a.Word(0), a.U32(1), a.U32(2)); }

void Self::WriteBinaryFile(Args& a) {
  const Bytes data = a.Hex(2);
  card_.WriteBinaryFile(a.Word(0), data, a.U32(1));
}

void Self::InquireAccount(Args& a) {
  const std::uint8_t number = a.Byte(0);
  const SecretArg key(a, 1, kAnyLength);
  PurseKeys keys;
  ReadPurseKeys(key, keys);
  const AccountInquiry q = card_.InquireAccount(number, keys.first.value(), keys.second);
  a.Set(2, Int(q.balance));
  a.Set(3, Int(q.maximumBalance));
  a.Set(4, std::int32_t{q.transactionCounter});
  a.Set(5, Int(q.AccountIdValue()));
  a.Set(6, Int(Be32(q.creditReference)));
  a.Set(7, Int(Be32(q.debitReference)));
  a.Set(8, std::int32_t{q.lastTransactionType});
}

void Self::Credit(Args& a) {
  const SecretArg key(a, 0, kAnyLength);
  const std::uint32_t amount = a.U32(1);
  PurseKeys keys;
  ReadPurseKeys(key, keys);
  card_.Credit(keys.first.value(), keys.second, amount);
}

void Self::Debit(Args& a) {
  // Asks for 16 bytes, so ReadPurseKeys fills both keys, whereas Credit also takes a single one.
  // RevokeDebit has the same rule.
  const SecretArg key(a, 0, kDoubleKeyText);
  const std::uint32_t amount = a.U32(1);
  const bool certificate = a.Flag(2);
  PurseKeys keys;
  ReadPurseKeys(key, keys);
  card_.Debit(keys.first.value(), keys.second, amount, certificate);
}

void Self::RevokeDebit(Args& a) {
  const SecretArg key(a, 0, kDoubleKeyText);
  const std::uint32_t amount = a.U32(1);
  PurseKeys keys;
  ReadPurseKeys(key, keys);
  card_.RevokeDebit(keys.first.value(), keys.second, amount);
}

void Self::SMEnable(Args& a) { card_.SMEnable(a.Flag(0)); }
void Self::SMIsEnabled(Args& a) { a.Set(0, TruthValue(card_.SMIsEnabled())); }

void Self::TransmitSM(Args& a) {
  const Bytes command = a.Hex(0);
  card_.TransmitSM(command);
}

// Differs from TransmitSM in the card_ function it calls; the command is decoded alike, and
// neither method sets an output argument.
void Self::TransmitSMWithCommonSWCheck(Args& a) {
  const Bytes command = a.Hex(0);
  card_.TransmitSMWithCommonSWCheck(command);
}

// The host knows this method as GetResponse, row 56 of the table; the C++ name differs from the
// card_ function it calls.
void Self::GetPendingResponse(Args&) { card_.GetResponse(); }

HostValue Self::GetATRCheckEnforced() { return TruthValue(card_.ATRCheckEnforced()); }
void Self::SetATRCheckEnforced(const HostValue& v) {
  // Only -1 turns the check on. Any other number, 1 included, turns it off.
  card_.SetATRCheckEnforced(ValueToInt(v, kInfo.extensionName) == -1);
}

// The object is built on the system's PC/SC environment. Nothing here keeps the pointer, so its
// lifetime is in the caller's hands.
IUnknownLike* factories::CreatePCSCCard_ACOS() {
  return static_cast<IInitDone*>(new CPCSCCard_ACOS_1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
