#include "cards/acos/acos_card.h"

#include <algorithm>

#include "cards/acos/acos_errors.h"
#include "cards/acos/acos_status_words.h"
#include "common/wipe.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

constexpr std::uint32_t kSmResponseRoom = 260;
constexpr std::uint32_t kStatusOnlyRoom = 2;
constexpr std::uint8_t kStageCompletedBit = 0x80;
constexpr std::uint8_t kManufacturedBit = 0x80;
constexpr std::uint8_t kMaxFileCount = 31;
constexpr std::uint32_t kFastestBelowBinary = 111600;
constexpr std::uint32_t kFastest = 223200;

// Takes the status word from the last two bytes: an answer ending in 61 08 gives 0x6108. An answer
// too short to hold one gives 0.
std::uint16_t StatusOf(const Bytes& response) {
  if (response.size() < 2) return 0;
  return static_cast<std::uint16_t>(response[response.size() - 2] << 8 | response.back());
}

}  // namespace

CPCSCCard_ACOS::CPCSCCard_ACOS(PcscEnv env) : CPCSCCard(env) {
  // The card is reset when the connection ends, so access rights gained in this session are not
  // left for the next one.
  SetDisconnectDisposition(SCARD_RESET_CARD);
  ResetState();
}

CPCSCCard_ACOS::~CPCSCCard_ACOS() {
  DisconnectQuietly();
  ResetState();
}

void CPCSCCard_ACOS::ResetState() noexcept {
  EndSession();
  version_ = 0;
  smEnabled_ = false;
  serial_.fill(0);
}

void CPCSCCard_ACOS::Raise(CodedError error) const { throw CCodedException(error, kAcosSource); }

void CPCSCCard_ACOS::Connect() {
  SetPreferredProtocols(SCARD_PROTOCOL_T0);
  CPCSCCard::Connect();
  // The ATR is known only once the connection stands, so a foreign card is connected first and
  // then dropped.
  if (atrCheckEnforced_ && !IsACOSATR(Atr())) {
    DisconnectQuietly();
    Raise(CodedError::UnsupportedTokenType);
  }
}

void CPCSCCard_ACOS::Disconnect() {
  try {
    CPCSCCard::Disconnect();
  } catch (...) {
    // The key and the caches must go even when the disconnect itself fails.
    ResetState();
    throw;
  }
  ResetState();
}

// The namespace is spelled out because the member of the same name hides the free function.
void CPCSCCard_ACOS::CheckStatusWord() { pcsc1c::CheckStatusWord(AcosStatusWords(), StatusWord()); }

void CPCSCCard_ACOS::TransmitChecked(const Bytes& command, std::uint32_t maxResponse) {
  Transmit(command, maxResponse);
  CheckStatusWord();
}

void CPCSCCard_ACOS::ExpectResponseLength(std::size_t length) const {
  if (Response().size() != length) Raise(CodedError::UnexpectedResponse);
}

void CPCSCCard_ACOS::FetchPending(std::uint16_t sw, Bytes& answer) {
  const auto length = static_cast<std::uint8_t>(sw);
  const Bytes get = AcosGetResponseApdu(length);
  answer = Exchange(get.data(), get.size(), length + 2u);
  pcsc1c::CheckStatusWord(AcosStatusWords(), StatusOf(answer));
  if (answer.size() != length + 2u) Raise(CodedError::UnexpectedResponse);
}

void CPCSCCard_ACOS::GetResponse() {
  if (!HasPendingData(StatusWord())) Raise(CodedError::UnexpectedResponse);
  const std::uint16_t sw = StatusWord();
  CheckConnected();
  KeepAnswer({});
  Bytes answer;
  try {
    FetchPending(sw, answer);
  } catch (...) {
    KeepAnswer(std::move(answer));
    throw;
  }
  KeepAnswer(std::move(answer));
}

void CPCSCCard_ACOS::TransmitSM(std::span<const std::uint8_t> command) {
  const OneTransaction transaction{*this};
  if (!smEnabled_) {
    Transmit(command.data(), command.size(), kSmResponseRoom);
    if (HasPendingData(StatusWord())) GetResponse();
    return;
  }
  // A session that ended while messaging was on leaves no key to wrap under.
  if (!authenticated_) throw CACOSException(AcosError::NotAuthenticated, kAcosSource);
  CheckWrappable(command);
  CheckConnected();
  KeepAnswer({});
  SmAnswer answer = ExchangeWrapped(command);
  KeepAnswer(std::move(answer.response));
  if (answer.failure) std::rethrow_exception(answer.failure);
}

CPCSCCard_ACOS::SmAnswer CPCSCCard_ACOS::ExchangeWrapped(std::span<const std::uint8_t> command) {
  const WrappedCommand wrapped = WrapCommand(sessionKey_, sequence_, command);
  SmAnswer answer{Exchange(wrapped.bytes.data(), wrapped.bytes.size(), kSmResponseRoom), nullptr};
  try {
    const std::uint16_t sw = StatusOf(answer.response);
    pcsc1c::CheckStatusWord(AcosStatusWords(), sw);
    if (HasPendingData(sw)) FetchPending(sw, answer.response);
    answer.response =
        UnwrapResponse(sessionKey_, sequence_, wrapped.header, wrapped.p3, answer.response);
  } catch (const CSrvExceptionBase&) {
    answer.failure = std::current_exception();
  }
  return answer;
}

void CPCSCCard_ACOS::TransmitSMWithCommonSWCheck(std::span<const std::uint8_t> command) {
  TransmitSM(command);
  CheckStatusWord();
}

std::uint8_t CPCSCCard_ACOS::SelectFile(std::uint16_t fileId) {
  Transmit(AcosSelectFileApdu(fileId), kStatusOnlyRoom);
  // An answer of 9102 gives index 2.
  const std::uint8_t index =
      (StatusWord() >> 8) == 0x91 ? static_cast<std::uint8_t>(StatusWord()) : std::uint8_t{0xFF};
  CheckStatusWord();
  return index;
}

void CPCSCCard_ACOS::ReadRecord(std::uint8_t record, std::uint8_t length) {
  // In T=0 a length byte of 0 asks for 256 bytes, which would not match the length expected below.
  if (length == 0) Raise(CodedError::InvalidParameter);
  TransmitSMWithCommonSWCheck(AcosReadRecordApdu(record, length));
  ExpectResponseLength(length + 2u);
}

void CPCSCCard_ACOS::WriteRecord(std::span<const std::uint8_t> data, std::uint8_t record) {
  // The length travels in one byte, hence the limit of 255.
  if (data.empty() || data.size() > 255) Raise(CodedError::InvalidParameter);
  // Records of the security files carry keys and codes.
  Bytes command = AcosWriteRecordApdu(record, data);
  // Clears the command copy when the function is left, also when the transmission throws.
  const WipeOnExit wipe{command};
  TransmitSMWithCommonSWCheck(command);
}

void CPCSCCard_ACOS::ReadBinaryBlock(std::uint16_t offset, std::uint8_t length) {
  TransmitSMWithCommonSWCheck(AcosReadBinaryApdu(offset, length));
  ExpectResponseLength(length + 2u);
}

void CPCSCCard_ACOS::WriteBinaryBlock(std::span<const std::uint8_t> data, std::uint16_t offset) {
  if (data.empty() || data.size() > 255) Raise(CodedError::InvalidParameter);
  TransmitSMWithCommonSWCheck(AcosWriteBinaryApdu(offset, data));
}

void CPCSCCard_ACOS::ClearCard() { TransmitChecked(AcosClearCardApdu(), kStatusOnlyRoom); }

std::uint32_t CPCSCCard_ACOS::GetVersion() {
  if (version_ != 0) return version_;
  const OneTransaction transaction{*this};
  SelectFile(kIdentificationFile);
  ReadRecord(1, kVersionRecordSize);
  const auto version =
      VersionFromRecord(std::span<const std::uint8_t>(Response()).first(kVersionRecordSize));
  if (!version) Raise(CodedError::UnexpectedResponse);
  version_ = *version;
  return version_;
}

bool CPCSCCard_ACOS::IsBuggedACOS3_KcKt() {
  const OneTransaction transaction{*this};
  SelectFile(kIdentificationFile);
  ReadRecord(1, kVersionRecordSize);
  return IsBuggedKcKtRecord(std::span<const std::uint8_t>(Response()).first(kVersionRecordSize));
}

AcosBlock CPCSCCard_ACOS::GetSerialNumber() {
  if (std::any_of(serial_.begin(), serial_.end(), [](std::uint8_t b) { return b != 0; })) {
    return serial_;
  }
  const OneTransaction transaction{*this};
  SelectFile(kIdentificationFile);
  ReadRecord(0, kAcosBlockSize);
  std::copy_n(Response().begin(), kAcosBlockSize, serial_.begin());
  return serial_;
}

std::uint8_t CPCSCCard_ACOS::GetStage() {
  const OneTransaction transaction{*this};
  SelectFile(kPersonalizationFile);
  ReadRecord(0, 4);
  if ((Response()[3] & kStageCompletedBit) != 0) return 2;
  return (ReadManufacturerOptions() & kManufacturedBit) != 0 ? 1 : 0;
}

std::uint8_t CPCSCCard_ACOS::ReadManufacturerOptions() {
  const OneTransaction transaction{*this};
  SelectFile(kManufacturerFile);
  ReadRecord(0, 1);
  return Response()[0];
}

void CPCSCCard_ACOS::Manufacture(std::uint8_t options) {
  const OneTransaction transaction{*this};
  SelectFile(kManufacturerFile);
  const std::uint8_t record[] = {options};
  WriteRecord(record, 0);
}

CPCSCCard_ACOS::PersonalizationOptions CPCSCCard_ACOS::ReadPersonalizationOptions() {
  const OneTransaction transaction{*this};
  SelectFile(kPersonalizationFile);
  ReadRecord(0, 3);
  return {Response()[0], Response()[1], Response()[2]};
}

void CPCSCCard_ACOS::Personalize(std::uint8_t optionRegister, std::uint8_t securityOptionRegister,
                                 std::uint8_t fileCount, bool completed) {
  const OneTransaction transaction{*this};
  if (fileCount > kMaxFileCount) Raise(CodedError::InvalidParameter);
  SelectFile(kPersonalizationFile);
  const std::uint8_t record[] = {optionRegister, securityOptionRegister, fileCount,
                                 completed ? kStageCompletedBit : std::uint8_t{0}};
  WriteRecord(record, 0);
}

void CPCSCCard_ACOS::SetCardSpeed(std::uint32_t rate) {
  const OneTransaction transaction{*this};
  const std::uint32_t version = GetVersion();
  if (version == kAcos2Version) {
    // ACOS2 runs at one speed and has no speed file.
    if (rate == kDefaultCardSpeed || rate == kFastestCardSpeed) return;
    Raise(CodedError::OperationNotSupported);
  }
  const bool binaryGeneration = version >= kFirstBinaryVersion;
  if (rate == kFastestCardSpeed) rate = binaryGeneration ? kFastest : kFastestBelowBinary;
  const auto code = SpeedCodeOfRate(rate);
  if (!code) Raise(CodedError::InvalidParameter);
  if (rate == kFastest && !binaryGeneration) Raise(CodedError::OperationNotSupported);
  try {
    SelectFile(kCardSpeedFile);
  } catch (const CCodedException& e) {
    if (e.GetLibraryCode() == static_cast<std::int32_t>(CodedError::FileDoesNotExist)) {
      Raise(CodedError::OperationNotSupported);
    }
    throw;
  }
  const std::uint8_t record[] = {*code};
  WriteRecord(record, 0);
}

std::uint32_t CPCSCCard_ACOS::GetCardSpeed() {
  const OneTransaction transaction{*this};
  try {
    SelectFile(kCardSpeedFile);
  } catch (const CCodedException& e) {
    if (e.GetLibraryCode() == static_cast<std::int32_t>(CodedError::FileDoesNotExist)) {
      return kDefaultCardSpeed;
    }
    throw;
  }
  ReadRecord(0, 1);
  return RateOfSpeedCode(Response()[0]);
}

}  // namespace pcsc1c
