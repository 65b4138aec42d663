/*
 * Emulates an ACOS2 or ACOS3 smart card that answers raw command bytes. Apdu checks the class byte
 * and runs a plain command through the instruction table; Secure unwraps a protected one, runs it
 * through the same table and wraps the result. Handlers work on records and user memory that
 * outlast power cycles, and on the stage, selection, submitted codes and session that PowerOn
 * resets. A refusal is thrown as a status word, and answers passed to Deliver wait for a GET
 * RESPONSE sent as the very next command. Order matters for callers: a file is selected before it
 * is read or written, and a challenge is fetched before mutual authentication.
 */
#include "vcard/acos_card.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "vcard/acos_purse.h"
#include "vcard/acos_secure_messaging.h"
#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

// Apdu accepts these two class bytes and refuses others; the second routes the command through
// Secure.
constexpr std::uint8_t kPlainClass = 0x80;
constexpr std::uint8_t kSecureClass = 0x8C;

constexpr std::uint8_t kSelectIns = 0xA4;
constexpr std::uint8_t kReadRecordIns = 0xB2;
constexpr std::uint8_t kWriteRecordIns = 0xD2;
constexpr std::uint8_t kReadBinaryIns = 0xB0;
constexpr std::uint8_t kWriteBinaryIns = 0xD0;
constexpr std::uint8_t kClearCardIns = 0x30;
constexpr std::uint8_t kGetChallengeIns = 0x84;
constexpr std::uint8_t kMutualAuthenticateIns = 0x82;
constexpr std::uint8_t kVerifyIns = 0x20;
constexpr std::uint8_t kChangePinIns = 0x24;
constexpr std::uint8_t kGetResponseIns = 0xC0;
constexpr std::uint8_t kInquireIns = 0xE4;
constexpr std::uint8_t kCreditIns = 0xE2;
constexpr std::uint8_t kDebitIns = 0xE6;
constexpr std::uint8_t kRevokeIns = 0xE8;

constexpr std::uint16_t kIdentification = 0xFF00;
constexpr std::uint16_t kManufacturer = 0xFF01;
// The inline accessors in the header spell this id as the literal 0xFF02, so the two must stay in
// step.
constexpr std::uint16_t kPersonalization = 0xFF02;
constexpr std::uint16_t kSecurity = 0xFF03;
constexpr std::uint16_t kFileDefinitions = 0xFF04;
constexpr std::uint16_t kAccount = 0xFF05;
constexpr std::uint16_t kAccountSecurity = 0xFF06;
constexpr std::uint16_t kSpeed = 0xFF07;

constexpr std::uint16_t kSmNotSupported = 0x6882;
constexpr std::uint16_t kNotAvailable = 0x6966;
constexpr std::uint16_t kWrongStructure = 0x6981;
constexpr std::uint16_t kCodeBlocked = 0x6983;
constexpr std::uint16_t kConditionsNotSatisfied = 0x6985;
constexpr std::uint16_t kNoCurrentFile = 0x6986;
constexpr std::uint16_t kSmObjectMissing = 0x6987;
constexpr std::uint16_t kWrongData = 0x6A80;
constexpr std::uint16_t kRecordNotFound = 0x6A83;
constexpr std::uint16_t kNoSpace = 0x6A84;
constexpr std::uint16_t kOutsideFile = 0x6B00;

// Code numbers, which are also their bits in the attributes.
constexpr unsigned kIssuerCode = 7;
constexpr unsigned kPin = 6;
// Index into attempts_left_, not a code number: Verify accepts codes from 1 up, so slot 0 is free
// for the terminal key.
constexpr unsigned kTerminalKeyCounter = 0;
// Security file records.
constexpr std::size_t kIssuerRecord = 0;
constexpr std::size_t kPinRecord = 1;
constexpr std::size_t kCardKeyRecord = 2;
constexpr std::size_t kTerminalKeyRecord = 3;
constexpr std::size_t kFirstApplicationCodeRecord = 4;  // + code number 1..5
// Right halves of 16-byte keys. On models with shifted key records each sits one record lower, 11
// and 12 instead of 12 and 13, so record 12 belongs to a different key depending on the model.
constexpr std::size_t kCardKeyRightRecord = 12;
constexpr std::size_t kTerminalKeyRightRecord = 13;
constexpr std::size_t kSecurityRecords = 14;

// Used in two places: byte 0 of the manufacturer record, where it means stage 1, and byte 3 of the
// personalization record, where it means stage 2.
constexpr std::uint8_t kStageBit = 0x80;
constexpr std::uint8_t kAccountOption = 0x01;
constexpr std::uint8_t kTripleDesOption = 0x02;
constexpr std::uint8_t kPinChangeOption = 0x04;
constexpr std::size_t kMaxFiles = 31;
constexpr std::uint8_t kSlowestSpeed = 0x11;
constexpr std::uint8_t kFastestSpeed = 0x96;

// Abandons a command from any depth by throwing its status word. Being noreturn, it may stand as
// the last statement of a handler that returns a Response, as in Select and Verify.
[[noreturn]] void Refuse(std::uint16_t sw) { throw StatusWordError(sw); }

// Who may read or write an internal file, per stage.
enum class Need : std::uint8_t { kFree, kIssuer, kNever };
// One row per internal file; both arrays are indexed by the stage, 0 to 2.
struct InternalRule {
  std::uint16_t id;
  Need read[3];
  Need write[3];
};
// Single letters keep the table below readable as three stages per column group.
constexpr Need F = Need::kFree;
constexpr Need I = Need::kIssuer;
constexpr Need N = Need::kNever;
// The security file reads {F, I, N}: open in stage 0, issuer code needed in stage 1, and
// unreadable in stage 2 even with that code. The manufacturer file can be written in stage 0 only,
// so its stage bit cannot be taken back by a later write.
constexpr InternalRule kInternalRules[] = {
    {kIdentification, {F, F, F}, {N, N, N}},  {kManufacturer, {F, F, F}, {F, N, N}},
    {kPersonalization, {F, F, F}, {F, I, I}}, {kSecurity, {F, I, N}, {F, I, I}},
    {kFileDefinitions, {F, F, F}, {F, I, I}}, {kAccount, {F, F, I}, {F, I, I}},
    {kAccountSecurity, {F, I, N}, {F, I, I}}, {kSpeed, {F, F, F}, {F, I, I}},
};

// Security file record of a code number.
std::size_t CodeRecord(unsigned code) {
  if (code == kIssuerCode) return kIssuerRecord;
  if (code == kPin) return kPinRecord;
  // Codes 1 to 5 land in records 5 to 9; code 3, for example, is in record 7. Codes 6 and 7 have
  // been handled above.
  return kFirstApplicationCodeRecord + code;
}

void ExpectHeader(const CommandApdu& apdu, std::uint8_t p1 = 0) {
  if (apdu.p1 != p1 || apdu.p2 != 0) Refuse(sw::kIncorrectP1P2);
}

void ExpectData(const CommandApdu& apdu, std::size_t length) {
  if (apdu.data.size() != length) Refuse(sw::kWrongLength);
}

// A command that only asks for data: P3 is its length.
std::size_t ExpectedLength(const CommandApdu& apdu) {
  // Refusing a command without an expected length here is what makes the dereference below valid.
  if (!apdu.data.empty() || !apdu.ne) Refuse(sw::kWrongLength);
  return *apdu.ne;
}

// Copies one block starting at the given offset without checking bounds, so the caller must have
// ensured enough bytes. MutualAuthenticate, for instance, insists on 16 bytes before taking the
// blocks at 0 and 8.
Block ToBlock(const Bytes& bytes, std::size_t at = 0) {
  Block block{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
  return block;
}

// Accepts 0x11 and 0x92 to 0x95, and 0x96 only when fastest is set. Callers pass whether the model
// has binary files, so the same code can be valid on one model and refused on another.
bool SpeedCodeValid(std::uint8_t code, bool fastest) {
  if (code == kSlowestSpeed) return true;
  return code >= 0x92 && (code < kFastestSpeed || (fastest && code == kFastestSpeed));
}

// A missing setting keeps the fallback, while a value above 255 is an error rather than being cut
// down to its low byte.
std::uint8_t TakeByte(CardParams& params, const std::string& key, std::uint8_t fallback) {
  const auto value = params.TakeUint(key);
  if (!value) return fallback;
  if (*value > 0xFF) throw std::invalid_argument(key + ": not a byte");
  return static_cast<std::uint8_t>(*value);
}

Bytes TakeBytes(CardParams& params, const std::string& key, const Bytes& fallback,
                std::initializer_list<std::size_t> lengths) {
  const auto value = params.TakeHex(key);
  if (!value) return fallback;
  // The length is checked here because later code copies fixed 8-byte halves out of these values.
  if (std::find(lengths.begin(), lengths.end(), value->size()) == lengths.end()) {
    std::string allowed;
    // Builds the list for the message; lengths 8 and 16 give "8 or 16".
    for (std::size_t n : lengths) allowed += (allowed.empty() ? "" : " or ") + std::to_string(n);
    throw std::invalid_argument(key + ": must be " + allowed + " bytes");
  }
  return *value;
}

}  // namespace

// Settings that are absent keep the defaults of AcosCardOptions. The first bad value throws, so a
// half-read set of options is not returned.
AcosCardOptions TakeAcosCardOptions(CardParams& params) {
  AcosCardOptions options;
  if (const auto name = params.Take("version")) {
    const auto model = AcosModelByName(*name);
    if (!model) {
      throw std::invalid_argument("version: \"" + *name + "\" is none of " + AcosModelNames());
    }
    options.model = *model;
  } else {
    // The default must remain a name that AcosModelByName knows, as the result is dereferenced
    // directly.
    options.model = *AcosModelByName("324");
  }
  // Has to come after the model is chosen, since it overwrites part of that model; the other way
  // round, the version would replace it.
  if (const auto revision = params.TakeHex("revision")) {
    if (revision->size() != 2) throw std::invalid_argument("revision: must be 2 bytes");
    options.model.revision = {(*revision)[0], (*revision)[1]};
  }
  options.serial = TakeBytes(params, "serial", options.serial, {8});
  if (const auto stage = params.TakeUint("stage")) {
    if (*stage > 2) throw std::invalid_argument("stage: must be 0, 1 or 2");
    options.stage = *stage;
  }
  options.issuer_code = TakeBytes(params, "ic", options.issuer_code, {8});
  options.pin = TakeBytes(params, "pin", options.pin, {8});
  options.card_key = TakeBytes(params, "kc", options.card_key, {8, 16});
  options.terminal_key = TakeBytes(params, "kt", options.terminal_key, {8, 16});
  options.option_register = TakeByte(params, "options", options.option_register);
  options.security_options = TakeByte(params, "security", options.security_options);
  options.file_count = TakeByte(params, "files", options.file_count);
  // The same limit that WriteInternal puts on the count in the personalization record, so a card
  // cannot start with more files than a command could give it.
  if (options.file_count > kMaxFiles) throw std::invalid_argument("files: at most 31");
  options.manufacturer_options = TakeByte(params, "manufacturer", options.manufacturer_options);
  if (const auto attempts = params.TakeUint("attempts")) {
    // The remaining count is reported in the low four bits of 63Cx, so 15 is the highest value
    // that fits.
    if (*attempts < 1 || *attempts > 15) throw std::invalid_argument("attempts: 1 to 15");
    options.attempts = *attempts;
  }
  options.seed = params.TakeUint("seed");
  if (const auto spoil = params.TakeUint("spoil")) options.spoil_mac = *spoil;
  return options;
}

std::string AcosCardSummary() {
  return "ACOS2/ACOS3 card; version=" + AcosModelNames() +
         " revision=XXYY (0100 on 308: shifted key records) serial= stage=0|1|2 ic= pin= kc= kt= "
         "options= security= files= manufacturer= attempts= seed= spoil=N (Nth SM answer's MAC "
         "wrong)";
}

// The random generator's initializer reads options_, which works because options_ is declared
// before random_ in the class. Without a seed, the challenge stream starts from the system's
// random device.
AcosCard::AcosCard(AcosCardOptions options)
    : options_(std::move(options)),
      random_(options_.seed ? *options_.seed : std::random_device{}()) {
  // The handlers capture this, so the table serves this object only. GET RESPONSE is not
  // registered because Apdu answers it itself, with the pending data it has just taken out.
  table_.On(kSelectIns, [this](const CommandApdu& a) { return Select(a); });
  table_.On(kReadRecordIns, [this](const CommandApdu& a) { return ReadRecord(a); });
  table_.On(kWriteRecordIns, [this](const CommandApdu& a) { return WriteRecord(a); });
  // Secure tests the same model property before it lets the binary instructions through, so the
  // two conditions must change together.
  if (options_.model.BinaryFiles()) {
    table_.On(kReadBinaryIns, [this](const CommandApdu& a) { return ReadBinary(a); });
    table_.On(kWriteBinaryIns, [this](const CommandApdu& a) { return WriteBinary(a); });
  }
  table_.On(kClearCardIns, [this](const CommandApdu& a) { return ClearCard(a); });
  table_.On(kGetChallengeIns, [this](const CommandApdu& a) { return GetChallenge(a); });
  table_.On(kMutualAuthenticateIns, [this](const CommandApdu& a) { return MutualAuthenticate(a); });
  table_.On(kVerifyIns, [this](const CommandApdu& a) { return Verify(a); });
  table_.On(kChangePinIns, [this](const CommandApdu& a) { return ChangePin(a); });
  table_.On(kInquireIns, [this](const CommandApdu& a) { return Inquire(a); });
  table_.On(kCreditIns, [this](const CommandApdu& a) { return Credit(a); });
  table_.On(kDebitIns, [this](const CommandApdu& a) { return Debit(a); });
  table_.On(kRevokeIns, [this](const CommandApdu& a) { return Revoke(a); });
  // The order is needed: PowerOn derives the stage from records that Fresh creates.
  Fresh();
  PowerOn();
}

// Rebuilds the persistent state from the options: files, user memory and attempt counters. It
// leaves the stage, selection, submitted codes and session alone, so callers deal with those; the
// constructor follows it with PowerOn, and ClearCard resets the selection and session itself.
void AcosCard::Fresh() {
  const AcosModel& model = options_.model;
  files_.clear();
  files_[kIdentification] = RecordFile(2, 8);
  files_[kIdentification].records = {options_.serial, model.VersionRecord()};
  files_[kManufacturer] = RecordFile(1, 8);
  // The stage option alone decides bit 7. A manufacturer option of 0x81 is stored as 0x01 in stage
  // 0 and as 0x81 in stages 1 and 2.
  std::uint8_t manufacturer = options_.manufacturer_options & static_cast<std::uint8_t>(~kStageBit);
  if (options_.stage >= 1) manufacturer |= kStageBit;
  files_[kManufacturer].records[0][0] = manufacturer;
  files_[kPersonalization] = RecordFile(1, 4);
  files_[kPersonalization].records[0] = {options_.option_register, options_.security_options,
                                         options_.file_count,
                                         options_.stage == 2 ? kStageBit : std::uint8_t{0}};
  RecordFile security(kSecurityRecords, 8);
  const bool shifted = model.ShiftedKeyRecords();
  // Splits a key over two records. An 8-byte key fills the left record only, and the right one is
  // left as created. StoredKey must use the same shift when it puts the halves together again.
  auto put_key = [&](const Bytes& key, std::size_t left, std::size_t right) {
    security.records[left].assign(key.begin(), key.begin() + 8);
    if (key.size() == 16)
      security.records[shifted ? right - 1 : right].assign(key.begin() + 8, key.end());
  };
  security.records[kIssuerRecord] = options_.issuer_code;
  security.records[kPinRecord] = options_.pin;
  put_key(options_.card_key, kCardKeyRecord, kCardKeyRightRecord);
  put_key(options_.terminal_key, kTerminalKeyRecord, kTerminalKeyRightRecord);
  files_[kSecurity] = security;
  files_[kFileDefinitions] = RecordFile(0, model.BlockLength());
  files_[kAccount] = RecordFile(8, 4);
  files_[kAccountSecurity] = RecordFile(8, 8);
  files_[kSpeed] = RecordFile(1, 1);
  files_[kSpeed].records[0][0] = kSlowestSpeed;
  // The definition file was created with no records; this gives it as many as the personalization
  // record announces, so that record has to be filled in first.
  ApplyPersonalization();
  // Sized once here and not resized by later writes. LayoutFits therefore compares a layout with
  // this size as well as with the capacity the model reports.
  user_memory_.assign(model.acos2 ? model.UserCapacity(0, 0) : model.MemoryBytes(), 0);
  attempts_left_.fill(options_.attempts);
}

// Brings the files whose record count depends on the personalization record into line with it. It
// must run after each change to that record, because Definitions and the bounds checks rely on the
// number of records in the definition file.
void AcosCard::ApplyPersonalization() {
  files_[kFileDefinitions].Resize(FileCount());
  // ACOS2 keeps the left halves of the purse keys only with triple DES on.
  if (options_.model.acos2) {
    files_[kAccountSecurity].Resize((OptionRegister() & kTripleDesOption) != 0 ? 8 : 4);
  }
}

// The personalization bit is tested first, so it gives stage 2 whether or not the manufacturer bit
// is set.
unsigned AcosCard::StageFromFiles() const {
  if ((files_.at(kPersonalization).records[0][3] & kStageBit) != 0) return 2;
  return (files_.at(kManufacturer).records[0][0] & kStageBit) != 0 ? 1 : 0;
}

// This is where a stage bit written earlier takes effect; WriteInternal stores the bit but leaves
// stage_ as it is. Files, user memory, attempt counters and the count of secure answers are kept.
void AcosCard::PowerOn() {
  stage_ = StageFromFiles();
  selected_.reset();
  submitted_ = 0;
  session_.Forget();
  pending_.clear();
}

Bytes AcosCard::Atr() const {
  std::uint8_t speed = kSlowestSpeed;
  if (options_.model.SpeedFile()) {
    const std::uint8_t code = files_.at(kSpeed).records[0][0];
    // A stored code that this model does not accept is not announced; the ATR then falls back to
    // the slowest speed.
    if (SpeedCodeValid(code, options_.model.BinaryFiles())) speed = code;
  }
  // TA1 carries the speed the card offers, T=0 only. The historical bytes
  // after "41 01 38" are this emulator's summary of the card: generation,
  // size code, option registers, file count, and the stage before 90 00.
  const Bytes version = options_.model.VersionRecord();
  // In the second byte, 0xBE, the high half announces TA1, TB1 and TD1, the three bytes that
  // follow, and the low half announces 14 historical bytes, from 0x41 to the final 0x00. Adding or
  // removing a historical byte means changing that low half too. With T=0 as the only protocol,
  // there is no check byte at the end.
  return {0x3B,
          0xBE,
          speed,
          0x00,
          0x00,
          0x41,
          0x01,
          0x38,
          version[4],
          version[7],
          OptionRegister(),
          SecurityOptions(),
          static_cast<std::uint8_t>(FileCount()),
          0x00,
          0x00,
          0x00,
          static_cast<std::uint8_t>(stage_),
          0x90,
          0x00};
}

Bytes AcosCard::Apdu(const Bytes& command) {
  // Pending data answers the very next command only.
  const Bytes pending = std::exchange(pending_, {});
  return Respond(command, [&](const CommandApdu& apdu) -> Response {
    if (apdu.cla == kSecureClass) return Secure(apdu);
    if (apdu.cla != kPlainClass) Refuse(sw::kClaNotSupported);
    if (apdu.ins == kGetResponseIns) return GetResponse(apdu, pending);
    return table_.Run(apdu);
  });
}

// Parks an answer and tells the terminal its length: 8 bytes give status 6108. The length has to
// go into the low byte of the status word, so answers must stay short enough for it.
Response AcosCard::Deliver(Bytes data) {
  const auto length = static_cast<std::uint8_t>(data.size());
  pending_ = std::move(data);
  return Response({}, static_cast<std::uint16_t>(0x6100 | length));
}

Response AcosCard::GetResponse(const CommandApdu& apdu, const Bytes& pending) const {
  ExpectHeader(apdu);
  const std::size_t length = ExpectedLength(apdu);
  if (pending.empty()) Refuse(kConditionsNotSatisfied);
  // The terminal must ask for exactly the announced length. The status word names the right one,
  // but Apdu has already taken the data out, so the original command has to be repeated.
  if (length != pending.size()) Refuse(sw::WrongLe(static_cast<std::uint8_t>(pending.size())));
  return pending;
}

// Runs a protected command and leaves the protected answer for GET RESPONSE. The instructions let
// through return their data directly instead of calling Deliver, so the plain result can be
// wrapped here.
Response AcosCard::Secure(const CommandApdu& wrapped) {
  const std::uint8_t ins = wrapped.ins;
  const bool protectable =
      ins == kReadRecordIns || ins == kWriteRecordIns || ins == kVerifyIns ||
      ins == kChangePinIns ||
      ((ins == kReadBinaryIns || ins == kWriteBinaryIns) && options_.model.BinaryFiles());
  if (!options_.model.SecureMessaging() || !protectable) Refuse(kSmNotSupported);
  if (!session_.established()) Refuse(kConditionsNotSatisfied);
  // Done before the try block, so a command that cannot be unwrapped is refused with a plain
  // status word instead of a wrapped answer.
  const CommandApdu plain = UnwrapCommand(wrapped, session_);
  Response result;
  // RequireUser reads this flag to admit files that demand secure messaging. It must be cleared on
  // every way out, or a later plain command would pass as protected.
  in_secure_messaging_ = true;
  try {
    result = table_.Run(plain);
  } catch (const StatusWordError& e) {
    // A refusal by the inner command becomes an ordinary result, so its status word is wrapped
    // like a success.
    result = Response({}, e.sw());
  } catch (...) {
    in_secure_messaging_ = false;
    throw;
  }
  in_secure_messaging_ = false;
  Bytes answer = WrapResponse(wrapped, result, session_);
  // The MAC closes the answer.
  if (++secure_answers_ == options_.spoil_mac) answer.back() ^= 0x01;
  return Deliver(std::move(answer));
}

// Files ----------------------------------------------------------------

bool AcosCard::InternalExists(std::uint16_t id) const {
  if (files_.count(id) == 0) return false;
  if (id == kSpeed) return options_.model.SpeedFile();
  if (options_.model.acos2 && (id == kAccount || id == kAccountSecurity)) {
    return (OptionRegister() & kAccountOption) != 0;
  }
  return true;
}

// Parses the blocks anew at each call, so a definition just written counts at once and there is no
// cached copy to keep in step.
std::vector<FileDefinition> AcosCard::Definitions() const {
  std::vector<FileDefinition> definitions;
  for (const Bytes& block : files_.at(kFileDefinitions).records) {
    definitions.push_back(FileDefinition::Parse(block));
  }
  return definitions;
}

// A user file starts where the footprints of the files before it end: with footprints of 64 and
// 128, index 2 starts at 192. Changing the size of one definition therefore moves the start of
// those after it, while the bytes in user memory stay where they are. The index must be below the
// number of definitions.
std::size_t AcosCard::UserOffset(std::size_t index) const {
  const auto definitions = Definitions();
  std::size_t offset = 0;
  for (std::size_t k = 0; k < index; ++k) offset += options_.model.Footprint(definitions[k].size());
  return offset;
}

// Takes the proposed registers and definitions as arguments, so WriteInternal can test a change
// before storing it. Blocks at or past file_count are not counted, which lets a smaller count free
// space.
bool AcosCard::LayoutFits(const std::vector<FileDefinition>& definitions,
                          std::uint8_t option_register, std::size_t file_count) const {
  std::size_t used = 0;
  for (std::size_t k = 0; k < definitions.size() && k < file_count; ++k) {
    used += options_.model.Footprint(definitions[k].size());
  }
  // The first limit follows the proposed settings; the second keeps the offsets of fitting files
  // inside the vector that reads and writes index.
  return used <= options_.model.UserCapacity(option_register, file_count) &&
         used <= user_memory_.size();
}

const AcosCard::Selection& AcosCard::Selected() const {
  if (!selected_) Refuse(kNoCurrentFile);
  return *selected_;
}

// Picks the row by file id and the column by the current stage. An issuer code submitted since
// power-on satisfies kIssuer, but nothing satisfies kNever.
void AcosCard::RequireInternal(std::uint16_t id, bool write) const {
  for (const auto& rule : kInternalRules) {
    if (rule.id != id) continue;
    const Need need = write ? rule.write[stage_] : rule.read[stage_];
    if (need == Need::kNever || (need == Need::kIssuer && !Submitted(kIssuerCode))) {
      Refuse(sw::kSecurityNotSatisfied);
    }
    return;
  }
}

void AcosCard::RequireUser(const FileDefinition& definition, bool write) const {
  // Before stage 2, neither the attributes nor the secure messaging flags of a user file are
  // enforced.
  if (stage_ != 2) return;
  const std::uint8_t secure = write ? FileDefinition::kSecureWrite : FileDefinition::kSecureRead;
  if ((definition.flags & secure) != 0 && !in_secure_messaging_) Refuse(kSmObjectMissing);
  // Bit 0 is masked off because no code has number 0. The remaining bits must all have been
  // submitted: attributes of 0xC0 ask for both the issuer code and the PIN, and having one of them
  // is not enough.
  const unsigned needed =
      (write ? definition.write_attributes : definition.read_attributes) & 0xFEu;
  if ((needed & ~submitted_) != 0) Refuse(sw::kSecurityNotSatisfied);
}

Response AcosCard::Select(const CommandApdu& apdu) {
  ExpectHeader(apdu);
  ExpectData(apdu, 2);
  const auto id = static_cast<std::uint16_t>(apdu.data[0] << 8 | apdu.data[1]);
  // Cleared before the search, so a failed SELECT leaves no current file rather than the previous
  // one.
  selected_.reset();
  // Internal files are looked up first, so a user file defined with the id of an existing internal
  // file cannot be reached.
  if (InternalExists(id)) {
    selected_ = Selection{id, std::nullopt};
    return {};
  }
  const auto definitions = Definitions();
  for (std::size_t k = 0; k < definitions.size(); ++k) {
    if (definitions[k].id != id) continue;
    selected_ = Selection{id, k};
    // Success reports the block number of the user file in the low byte: the third definition
    // answers 9102. If two definitions share an id, the first one wins.
    return Response({}, static_cast<std::uint16_t>(0x9100 | k));
  }
  Refuse(sw::kFileNotFound);
}

Response AcosCard::ReadRecord(const CommandApdu& apdu) const {
  if (apdu.p2 != 0) Refuse(sw::kIncorrectP1P2);
  const std::size_t length = ExpectedLength(apdu);
  const Selection& selected = Selected();
  const std::size_t record = apdu.p1;
  // No user index means an internal file, which has its own access rules and its own record
  // storage.
  if (!selected.user_index) {
    RequireInternal(selected.id, false);
    const RecordFile& file = files_.at(selected.id);
    if (record >= file.records.size()) Refuse(kRecordNotFound);
    // A shorter read is allowed and returns the start of the record; only asking for more than the
    // record holds is refused.
    if (length > file.record_length) Refuse(sw::kWrongLength);
    const Bytes& stored = file.records[record];
    return Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length));
  }
  const FileDefinition definition = Definitions()[*selected.user_index];
  if (definition.binary()) Refuse(kWrongStructure);
  RequireUser(definition, false);
  if (record >= definition.record_count) Refuse(kRecordNotFound);
  if (length > definition.record_length) Refuse(sw::kWrongLength);
  // Records lie back to back from the start of the file: with 16-byte records and a file starting
  // at 64, record 2 starts at 96.
  const auto at = static_cast<std::ptrdiff_t>(UserOffset(*selected.user_index) +
                                              record * definition.record_length);
  return Bytes(user_memory_.begin() + at,
               user_memory_.begin() + at + static_cast<std::ptrdiff_t>(length));
}

Response AcosCard::WriteRecord(const CommandApdu& apdu) {
  if (apdu.p2 != 0) Refuse(sw::kIncorrectP1P2);
  if (apdu.data.empty()) Refuse(sw::kWrongLength);
  const Selection& selected = Selected();
  const std::size_t record = apdu.p1;
  if (!selected.user_index) {
    RequireInternal(selected.id, true);
    // The reference above points into selected_, which WriteInternal may reset, so it must not be
    // used after this call.
    WriteInternal(selected.id, record, apdu.data);
    return {};
  }
  const FileDefinition definition = Definitions()[*selected.user_index];
  if (definition.binary()) Refuse(kWrongStructure);
  RequireUser(definition, true);
  if (record >= definition.record_count) Refuse(kRecordNotFound);
  if (apdu.data.size() > definition.record_length) Refuse(sw::kWrongLength);
  const std::size_t at = UserOffset(*selected.user_index) + record * definition.record_length;
  // Only the bytes sent are replaced; the rest of a longer record keeps its old content.
  std::copy(apdu.data.begin(), apdu.data.end(),
            user_memory_.begin() + static_cast<std::ptrdiff_t>(at));
  return {};
}

void AcosCard::WriteInternal(std::uint16_t id, std::size_t record, const Bytes& data) {
  RecordFile& file = files_.at(id);
  if (record >= file.records.size()) Refuse(kRecordNotFound);
  if (data.size() > file.record_length) Refuse(sw::kWrongLength);
  // The checks below look at the record as it would be after the write. A one-byte write to the
  // personalization record, for example, is judged with the file count already stored. Nothing is
  // stored until they pass, so a refused write changes nothing.
  Bytes written = file.records[record];
  std::copy(data.begin(), data.end(), written.begin());

  if (id == kPersonalization) {
    const std::size_t count = written[2];
    if (count > kMaxFiles) Refuse(kWrongData);
    // Both the option register and the file count can change the capacity, so the existing
    // definitions are tested against the new values of both.
    if (!LayoutFits(Definitions(), written[0], count)) Refuse(kNoSpace);
  } else if (id == kFileDefinitions) {
    const FileDefinition definition = FileDefinition::Parse(written);
    if (!definition.binary() && definition.record_length > options_.model.MaxRecordLength()) {
      Refuse(kWrongData);
    }
    // The record bound checked above also holds for this list, since it has one entry per record
    // of the same file.
    auto definitions = Definitions();
    definitions[record] = definition;
    if (!LayoutFits(definitions, OptionRegister(), FileCount())) Refuse(kNoSpace);
  } else if (id == kSpeed) {
    if (!SpeedCodeValid(written[0], options_.model.BinaryFiles())) Refuse(kWrongData);
  }
  file.records[record] = written;

  if (id == kPersonalization) {
    ApplyPersonalization();
    // The current file may have been one of the blocks just dropped.
    if (selected_ && selected_->user_index && *selected_->user_index >= FileCount()) {
      selected_.reset();
    }
  } else if (id == kSecurity) {
    // A code or key written anew gets its full count of attempts back.
    const bool shifted = options_.model.ShiftedKeyRecords();
    // Must match the shift in Fresh and StoredKey. Rewriting either half of the terminal key
    // restores its counter; the card key has no counter.
    const std::size_t terminal_right =
        shifted ? kTerminalKeyRightRecord - 1 : kTerminalKeyRightRecord;
    if (record == kTerminalKeyRecord || record == terminal_right) {
      attempts_left_[kTerminalKeyCounter] = options_.attempts;
    }
    // Finds the code kept in this record, if there is one: record 5 restores the counter of code 1
    // and record 0 that of code 7.
    for (unsigned code = 1; code <= kIssuerCode; ++code) {
      if (CodeRecord(code) == record) attempts_left_[code] = options_.attempts;
    }
  }
}

Response AcosCard::ReadBinary(const CommandApdu& apdu) const {
  const std::size_t length = ExpectedLength(apdu);
  const Selection& selected = Selected();
  // The internal files are organised in records, so binary access to them is refused whatever the
  // stage.
  if (!selected.user_index) Refuse(kWrongStructure);
  const FileDefinition definition = Definitions()[*selected.user_index];
  if (!definition.binary()) Refuse(kWrongStructure);
  RequireUser(definition, false);
  // P1 is the high byte of the offset: P1 01 and P2 20, both hexadecimal, address byte 288.
  const std::size_t offset = static_cast<std::size_t>(apdu.p1) << 8 | apdu.p2;
  // The sum is made in size_t from a 16-bit offset and a short length, so it cannot wrap round and
  // slip under the file size.
  if (offset + length > definition.size()) Refuse(kOutsideFile);
  const auto at = static_cast<std::ptrdiff_t>(UserOffset(*selected.user_index) + offset);
  return Bytes(user_memory_.begin() + at,
               user_memory_.begin() + at + static_cast<std::ptrdiff_t>(length));
}

Response AcosCard::WriteBinary(const CommandApdu& apdu) {
  if (apdu.data.empty()) Refuse(sw::kWrongLength);
  const Selection& selected = Selected();
  if (!selected.user_index) Refuse(kWrongStructure);
  const FileDefinition definition = Definitions()[*selected.user_index];
  if (!definition.binary()) Refuse(kWrongStructure);
  RequireUser(definition, true);
  const std::size_t offset = static_cast<std::size_t>(apdu.p1) << 8 | apdu.p2;
  // The whole write must fit; one that runs past the end is refused before any byte is copied.
  if (offset + apdu.data.size() > definition.size()) Refuse(kOutsideFile);
  std::copy(apdu.data.begin(), apdu.data.end(),
            user_memory_.begin() +
                static_cast<std::ptrdiff_t>(UserOffset(*selected.user_index) + offset));
  return {};
}

// Returns the card to an empty state but keeps the issuer code and the manufacturer record. With
// the latter goes the stage bit, so a card in stage 1 starts in stage 1 again at the next
// power-on.
Response AcosCard::ClearCard(const CommandApdu& apdu) {
  ExpectHeader(apdu);
  // A card in use cannot be wiped; before that the issuer may start over.
  if (stage_ == 2) Refuse(kConditionsNotSatisfied);
  if (stage_ == 1 && !Submitted(kIssuerCode)) Refuse(sw::kSecurityNotSatisfied);
  // Copied by value because Fresh discards the files these records live in.
  const Bytes issuer_code = files_.at(kSecurity).records[kIssuerRecord];
  const Bytes manufacturer = files_.at(kManufacturer).records[0];
  Fresh();
  files_[kManufacturer].records[0] = manufacturer;
  // Fresh has just put the configured options back. Zeroing this record sets the file count to 0,
  // and ApplyPersonalization then drops the definition blocks to match.
  files_[kPersonalization].records[0] = Bytes(4, 0);
  ApplyPersonalization();
  // Fresh also restored the configured PIN and keys; they are wiped here before the issuer code is
  // put back.
  for (auto& r : files_[kSecurity].records) r.assign(8, 0);
  files_[kSecurity].records[kIssuerRecord] = issuer_code;
  selected_.reset();
  session_.Forget();
  return {};
}

// Codes and keys -------------------------------------------------------

AcosKey AcosCard::StoredKey(std::size_t left_record, std::size_t right_record, bool triple) const {
  const RecordFile& security = files_.at(kSecurity);
  AcosKey key;
  key.left = ToBlock(security.records[left_record]);
  if (triple) {
    if (options_.model.ShiftedKeyRecords()) --right_record;
    key.right = ToBlock(security.records[right_record]);
  }
  return key;
}

Response AcosCard::GetChallenge(const CommandApdu& apdu) {
  ExpectHeader(apdu);
  if (ExpectedLength(apdu) != 8) Refuse(sw::kWrongLength);
  Block challenge{};
  // Drawn as int because the standard does not define this distribution for byte-sized types.
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : challenge) b = static_cast<std::uint8_t>(byte(random_));
  // Kept in the session, as MutualAuthenticate checks the terminal's cryptogram against this same
  // value.
  session_.Challenge(challenge);
  return Bytes(challenge.begin(), challenge.end());
}

// The first 8 bytes prove that the terminal knows its key; the last 8 are its own random number.
// On success, a session is set up from both keys and both random numbers, and the card proves
// itself by encrypting the terminal's number under it.
Response AcosCard::MutualAuthenticate(const CommandApdu& apdu) {
  ExpectHeader(apdu);
  ExpectData(apdu, 16);
  // Asked for before the counter and the cryptogram are looked at; without a challenge the command
  // is refused and no attempt is used up.
  const auto challenge = session_.TakeChallenge();
  if (!challenge) Refuse(kConditionsNotSatisfied);
  unsigned& left = attempts_left_[kTerminalKeyCounter];
  if (left == 0) Refuse(kCodeBlocked);
  const bool triple = (OptionRegister() & kTripleDesOption) != 0;
  const AcosKey kt = StoredKey(kTerminalKeyRecord, kTerminalKeyRightRecord, triple);
  const AcosKey kc = StoredKey(kCardKeyRecord, kCardKeyRightRecord, triple);
  if (ToBlock(apdu.data) != TerminalCryptogram(kt, *challenge)) {
    // A failed attempt also ends a session set up earlier. With 3 attempts left, the answer is
    // 63C2, and after two more failures the next try meets the blocked check above.
    session_.Drop();
    --left;
    Refuse(static_cast<std::uint16_t>(0x63C0 | left));
  }
  left = options_.attempts;
  const Block terminal_random = ToBlock(apdu.data, 8);
  session_.Establish(SessionKey(kc, kt, *challenge, terminal_random));
  const Block proof = session_.Encrypt(terminal_random);
  return Deliver(Bytes(proof.begin(), proof.end()));
}

// Compares a presented code with the stored one and records the outcome in submitted_, where the
// access checks look for it. A blocked code is refused before any comparison, so even the right
// value no longer helps.
Response AcosCard::Verify(const CommandApdu& apdu) {
  if (apdu.p1 < 1 || apdu.p1 > kIssuerCode || apdu.p2 != 0) Refuse(sw::kIncorrectP1P2);
  ExpectData(apdu, 8);
  const unsigned code = apdu.p1;
  unsigned& left = attempts_left_[code];
  if (left == 0) Refuse(kCodeBlocked);
  Block presented = ToBlock(apdu.data);
  // The shift binds tighter than the mask: security options of 0x40 shifted by 6 give 1, so the
  // PIN must arrive encrypted. Without a session the command is refused before an attempt is
  // counted.
  if ((static_cast<unsigned>(SecurityOptions()) >> code & 1u) != 0) {
    if (!session_.established()) Refuse(kConditionsNotSatisfied);
    presented = session_.Decrypt(presented);
  }
  if (presented == ToBlock(files_.at(kSecurity).records[CodeRecord(code)])) {
    left = options_.attempts;
    submitted_ |= 1u << code;
    return {};
  }
  // A wrong presentation also withdraws an earlier correct one, so rights gained with this code
  // end here.
  submitted_ &= ~(1u << code);
  --left;
  Refuse(static_cast<std::uint16_t>(0x63C0 | left));
}

Response AcosCard::ChangePin(const CommandApdu& apdu) {
  ExpectHeader(apdu);
  ExpectData(apdu, 8);
  if ((OptionRegister() & kPinChangeOption) == 0) Refuse(kNotAvailable);
  // The PIN must have been verified since power-on. It stays submitted after the change, as
  // submitted_ is not touched.
  if (!Submitted(kPin)) Refuse(sw::kSecurityNotSatisfied);
  Block pin = ToBlock(apdu.data);
  // The terminal sends the new PIN through the inverse cipher, so the card
  // recovers it by encrypting.
  if ((static_cast<unsigned>(SecurityOptions()) >> kPin & 1u) != 0) {
    if (!session_.established()) Refuse(kConditionsNotSatisfied);
    pin = session_.Encrypt(pin);
  }
  // Written straight into the record, past RequireInternal and WriteInternal; the security file
  // would otherwise ask for the issuer code in stages 1 and 2. For the same reason the counter is
  // restored here by hand.
  files_.at(kSecurity).records[kPinRecord].assign(pin.begin(), pin.end());
  attempts_left_[kPin] = options_.attempts;
  return {};
}

// Purse ----------------------------------------------------------------

AcosPurse AcosCard::Purse() {
  if (!InternalExists(kAccount)) Refuse(kNotAvailable);
  return AcosPurse({files_.at(kAccount), files_.at(kAccountSecurity), OptionRegister(),
                    files_.at(kManufacturer).records[0][0], session_, Submitted(kPin)});
}

Response AcosCard::Inquire(const CommandApdu& apdu) {
  if (apdu.p1 > 3 || apdu.p2 != 0) Refuse(sw::kIncorrectP1P2);
  ExpectData(apdu, 4);
  return Deliver(Purse().Inquire(apdu.p1, apdu.data));
}

Response AcosCard::Credit(const CommandApdu& apdu) {
  ExpectHeader(apdu);
  AcosPurse purse = Purse();
  purse.Credit(apdu.data);
  return {};
}

Response AcosCard::Debit(const CommandApdu& apdu) {
  // P1 of 1 asks for a certificate and counts as valid only on models that offer one; elsewhere it
  // is refused like any other nonzero P1.
  const bool certificate = apdu.p1 == 1 && options_.model.DebitCertificate();
  if ((apdu.p1 != 0 && !certificate) || apdu.p2 != 0) Refuse(sw::kIncorrectP1P2);
  AcosPurse purse = Purse();
  auto answer = purse.Debit(apdu.data, certificate);
  // With an answer from the purse, the terminal gets 61xx and fetches it with GET RESPONSE;
  // without one, the debit ends with a plain status.
  if (answer) return Deliver(std::move(*answer));
  return {};
}

Response AcosCard::Revoke(const CommandApdu& apdu) {
  ExpectHeader(apdu);
  AcosPurse purse = Purse();
  purse.Revoke(apdu.data);
  return {};
}

}  // namespace pcsc1c::vcard
