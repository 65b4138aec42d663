#include "pcsc/card.h"

#include <algorithm>

#include "common/utf.h"
#include "errors/checks.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {
constexpr char16_t kSource[] = u"PCSCCard";
constexpr DWORD kReaderNameRoom = 200;
constexpr std::uint16_t kSuccess = 0x9000;
}  // namespace

CPCSCCard::CPCSCCard(PcscEnv env)
    : CPCSCAutoEstablishContext(env, kDefaultServiceWaitMs, kUserScope) {}

CPCSCCard::~CPCSCCard() { CPCSCCard::Disconnect(); }

void CPCSCCard::SetReaderName(std::u16string name) {
  readerName_ = std::move(name);
  class_ = ClassifyReader(readerName_);
}

void CPCSCCard::CheckConnected() const {
  if (card_ == 0) throw CCodedException(CodedError::CardNotConnected, kSource);
}

void CPCSCCard::Connect() {
  Disconnect();
  if (readerName_.empty()) throw CCodedException(CodedError::ReaderNameNotSet, kSource);
  const std::string reader = Utf16ToUtf8(readerName_);
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  CheckSCardResult(
      api().Connect(context_, reader.c_str(), shareMode_, preferredProtocols_, &card, &protocol));
  card_ = card;
  activeProtocol_ = protocol;

  char name[kReaderNameRoom];
  DWORD nameLength = kReaderNameRoom;
  DWORD state = 0;
  DWORD statusProtocol = 0;
  DWORD atrLength = kAtrRoom;
  const LONG status =
      api().Status(card_, name, &nameLength, &state, &statusProtocol, atr_.data(), &atrLength);
  if (status != SCARD_S_SUCCESS) {
    Disconnect();
    CheckSCardResult(status);
  }
  atrLength_ = std::min<std::size_t>(atrLength, kAtrRoom);
  SelectAcsCardType();
}

void CPCSCCard::SelectAcsCardType() {
  if (class_.family != ReaderFamily::ACS || class_.model != ReaderModel::AcsCcid) return;
  if (shareMode_ == SCARD_SHARE_DIRECT || !AcsCardTypeSelects(acsCardType_)) return;
  const std::uint8_t command[] = {0xFF, 0xA4, 0x00, 0x00, 0x01, AcsCardTypeCode(acsCardType_)};
  Transmit(command, sizeof command, 2);
  if (statusWord_ != kSuccess) throw CCodedException(CodedError::UnexpectedResponse, kSource);
}

void CPCSCCard::Disconnect() {
  if (card_ != 0) {
    api().Disconnect(card_, disposition_);
    card_ = 0;
  }
  atrLength_ = 0;
  transactions_ = 0;
}

CPCSCCard::StatusInfo CPCSCCard::Status() {
  CheckConnected();
  char name[kReaderNameRoom];
  DWORD nameLength = kReaderNameRoom;
  StatusInfo info{0, 0};
  std::uint8_t atr[32];
  DWORD atrLength = sizeof atr;
  CheckSCardResult(
      api().Status(card_, name, &nameLength, &info.state, &info.protocol, atr, &atrLength));
  return info;
}

void CPCSCCard::BeginTransaction() {
  CheckConnected();
  CheckSCardResult(api().BeginTransaction(card_));
  ++transactions_;
}

void CPCSCCard::EndTransaction() {
  CheckConnected();
  if (transactions_ == 0) throw CCodedException(CodedError::NotInTransaction, kSource);
  CheckSCardResult(api().EndTransaction(card_, disposition_));
  --transactions_;
}

void CPCSCCard::Transmit(const std::uint8_t* command, std::size_t length,
                         std::uint32_t maxResponse) {
  CheckConnected();
  statusWord_ = 0;
  const DWORD room = std::min(maxResponse, kMaxResponseRoom);
  response_.resize(room);
  const SCARD_IO_REQUEST* header = activeProtocol_ == SCARD_PROTOCOL_T0   ? api().pciT0
                                   : activeProtocol_ == SCARD_PROTOCOL_T1 ? api().pciT1
                                                                          : api().pciRaw;
  DWORD received = room;
  const LONG result = api().Transmit(card_, header, command, static_cast<DWORD>(length), nullptr,
                                     response_.data(), &received);
  if (result != SCARD_S_SUCCESS) {
    response_.clear();
    CheckSCardResult(result);
  }
  response_.resize(std::min<DWORD>(received, room));
  if (response_.size() >= 2) {
    statusWord_ = static_cast<std::uint16_t>(response_[response_.size() - 2] << 8 |
                                             response_[response_.size() - 1]);
  }
}

void CPCSCCard::Control(DWORD code, const std::uint8_t* input, std::size_t length,
                        std::uint32_t maxOutput) {
  CheckConnected();
  const DWORD room = std::min(maxOutput, kMaxResponseRoom);
  response_.resize(room);
  DWORD returned = 0;
  const LONG result = api().Control(card_, code, input, static_cast<DWORD>(length),
                                    response_.data(), room, &returned);
  if (result != SCARD_S_SUCCESS) {
    response_.clear();
    CheckSCardResult(result);
  }
  response_.resize(std::min<DWORD>(returned, room));
}

void CPCSCCard::AdjustReaderModeForACSReader(std::uint32_t cardType) {
  if (class_.family != ReaderFamily::ACS) return;
  if (class_.model == ReaderModel::AcsCcid) {
    acsCardType_ = cardType;
    return;
  }
  struct Restore {
    CPCSCCard& card;
    DWORD share, protocols, disposition;
    ~Restore() {
      card.shareMode_ = share;
      card.preferredProtocols_ = protocols;
      card.disposition_ = disposition;
    }
  } restore{*this, shareMode_, preferredProtocols_, disposition_};
  shareMode_ = SCARD_SHARE_DIRECT;
  preferredProtocols_ = 0;
  disposition_ = SCARD_UNPOWER_CARD;
  try {
    CPCSCCard::Connect();
    const std::uint8_t input[4] = {
        static_cast<std::uint8_t>(cardType), static_cast<std::uint8_t>(cardType >> 8),
        static_cast<std::uint8_t>(cardType >> 16), static_cast<std::uint8_t>(cardType >> 24)};
    Control(kAcsControlCode, input, sizeof input, 265);
  } catch (...) {
    Disconnect();
    throw;
  }
  Disconnect();
}

void CPCSCCard::AdjustReaderMode() { AdjustReaderModeForACSReader(0); }

}  // namespace pcsc1c
