#include "pcsc/card.h"

#include <algorithm>

#include "common/wipe.h"
#include "errors/checks.h"
#include "errors/exceptions.h"
#include "pcsc/reader_commands.h"
#include "pcsc/reader_name.h"

namespace pcsc1c {

namespace {
constexpr char16_t kSource[] = u"PCSCCard";
constexpr DWORD kReaderNameRoom = 200;
constexpr std::uint32_t kAcsControlOutputRoom = 265;

constexpr StatusWordRow kCardTypeSelection[] = {
    {0x9000, 0xFFFF, std::nullopt},
    {0x0000, 0x0000, static_cast<std::int32_t>(CodedError::UnexpectedResponse)},
};
// The exception carries just the coded error; Transmit has already stored the status word, so the
// host can still read it.
void RaiseCoded(std::int32_t code, std::uint16_t) { throw CCodedException(code, kSource); }
constexpr StatusWordMap kCardTypeSelectionMap{kCardTypeSelection, RaiseCoded};
}  // namespace

CPCSCCard::CPCSCCard(PcscEnv env)
    : CPCSCAutoEstablishContext(env, kDefaultServiceWaitMs, kUserScope) {}

// A destructor has nobody to tell of a refused disposition.
CPCSCCard::~CPCSCCard() { CloseCard(); }

// The new name is used by the next Connect and leaves an open handle alone, but the reader class
// changes at once.
void CPCSCCard::SetReaderName(std::u16string name) {
  readerName_ = std::move(name);
  class_ = ClassifyReader(readerName_);
}

void CPCSCCard::CheckConnected() const {
  if (card_ == 0) throw CCodedException(CodedError::CardNotConnected, kSource);
}

void CPCSCCard::CheckCardResult(LONG result) {
  if (result == SCARD_S_SUCCESS) return;
  // The state is cleared before the throw, so Connected() is already false when the caller
  // catches. For example, 0x8010001E ends as CardNotConnected, while 0x80100009 goes on to
  // CheckSCardResult with the handle kept.
  if (DiedWithService(ResultCode(result))) {
    card_ = 0;
    atrLength_ = 0;
    transactions_ = 0;
    throw CCodedException(CodedError::CardNotConnected, kSource);
  }
  CheckSCardResult(result);
}

void CPCSCCard::Connect() {
  // The connection being replaced is closed whatever its disconnect
  // answered; a refused disposition is what an explicit Disconnect reports.
  try {
    Disconnect();
  } catch (const CPCSCException&) {
  }
  // The old handle is gone by now, so a missing name still leaves the object disconnected.
  if (readerName_.empty()) throw CCodedException(CodedError::ReaderNameNotSet, kSource);
  const std::string reader = PcscReaderName(readerName_, kSource);
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  // The results go into locals, so a failed attempt sets neither the handle nor the protocol.
  WithLiveContext([&] {
    CheckSCardResult(
        api().Connect(context_, reader.c_str(), shareMode_, preferredProtocols_, &card, &protocol));
  });
  card_ = card;
  activeProtocol_ = protocol;

  char name[kReaderNameRoom];
  DWORD nameLength = kReaderNameRoom;
  DWORD state = 0;
  DWORD statusProtocol = 0;
  DWORD atrLength = kAtrSize;
  const LONG status =
      api().Status(card_, name, &nameLength, &state, &statusProtocol, atr_.data(), &atrLength);
  // The new handle is not kept if its status cannot be read. Closing it quietly lets the status
  // error reach the caller instead of a disconnect error.
  if (status != SCARD_S_SUCCESS) {
    DisconnectQuietly();
    CheckSCardResult(status);
  }
  // Atr() builds its end iterator from this length, so it must not exceed the array.
  atrLength_ = std::min<std::size_t>(atrLength, kAtrSize);
  SelectAcsCardType();
}

LONG CPCSCCard::AdoptCard(SCARDHANDLE card) {
  card_ = card;
  char name[kReaderNameRoom];
  DWORD nameLength = kReaderNameRoom;
  DWORD state = 0;
  DWORD protocol = 0;
  DWORD atrLength = kAtrSize;
  const LONG status =
      api().Status(card_, name, &nameLength, &state, &protocol, atr_.data(), &atrLength);
  if (status == SCARD_S_SUCCESS) atrLength_ = std::min<std::size_t>(atrLength, kAtrSize);
  return status;
}

void CPCSCCard::SelectAcsCardType() {
  // A direct share can be open with no card to answer an APDU, so the selection is left out there.
  // When it runs, it is an ordinary Command: its answer replaces response_ and statusWord_, and a
  // failing status word makes Connect raise.
  if (class_.family != ReaderFamily::ACS || class_.model != ReaderModel::AcsCcid) return;
  if (shareMode_ == SCARD_SHARE_DIRECT || !AcsCardTypeSelects(acsCardType_)) return;
  Command(AcsSelectCardTypeApdu(acsCardType_), 2, kCardTypeSelectionMap);
}

// The destructor runs this, so it must not throw or depend on an override. Without a handle it
// resets the ATR length and the count and returns success.
LONG CPCSCCard::CloseCard() noexcept {
  LONG first = SCARD_S_SUCCESS;
  if (card_ != 0) {
    first = api().Disconnect(card_, disposition_);
    // A refused disposition leaves the handle open in the service, and with
    // it an exclusive share or a transaction that locks everyone else out.
    if (first != SCARD_S_SUCCESS) api().Disconnect(card_, SCARD_LEAVE_CARD);
    card_ = 0;
  }
  atrLength_ = 0;
  transactions_ = 0;
  return first;
}

void CPCSCCard::Disconnect() { CheckSCardResult(CloseCard()); }

void CPCSCCard::DisconnectQuietly() noexcept {
  try {
    Disconnect();
  } catch (...) {
  }
}

CPCSCCard::StatusInfo CPCSCCard::Status() {
  CheckConnected();
  char name[kReaderNameRoom];
  DWORD nameLength = kReaderNameRoom;
  StatusInfo info{0, 0};
  // The ATR goes into a local buffer, so the one stored at connect stays as it was.
  std::array<std::uint8_t, kAtrSize> atr{};
  DWORD atrLength = kAtrSize;
  CheckCardResult(
      api().Status(card_, name, &nameLength, &info.state, &info.protocol, atr.data(), &atrLength));
  return info;
}

void CPCSCCard::BeginTransaction() {
  CheckConnected();
  CheckCardResult(api().BeginTransaction(card_));
  // Counted after the service has agreed, so two successful begins allow two ends.
  ++transactions_;
}

void CPCSCCard::EndTransaction() {
  CheckConnected();
  if (transactions_ == 0) throw CCodedException(CodedError::NotInTransaction, kSource);
  // If the handle died, this throws with the count already at 0, so the decrement below is not
  // reached and cannot wrap.
  CheckCardResult(api().EndTransaction(card_, disposition_));
  --transactions_;
}

CPCSCCard::OneTransaction::OneTransaction(CPCSCCard& card) : card_(card) {
  if (card_.card_ != 0 && card_.transactions_ == 0 && card_.operations_ == 0) {
    card_.CheckCardResult(card_.api().BeginTransaction(card_.card_));
    held_ = card_.card_;
  }
  ++card_.operations_;
}

// The operation's answer is what its commands gave; a refused end after
// them has nobody to tell, and the handle's close releases the card anyway.
CPCSCCard::OneTransaction::~OneTransaction() {
  --card_.operations_;
  if (held_ != 0 && card_.card_ == held_) card_.api().EndTransaction(held_, SCARD_LEAVE_CARD);
}

Bytes CPCSCCard::Exchange(const std::uint8_t* command, std::size_t length,
                          std::uint32_t maxResponse) {
  const DWORD room = std::min(maxResponse, kMaxResponseRoom);
  Bytes response(room);
  // Any protocol other than T0 or T1, such as the 0 of a connection that negotiated none, takes
  // the raw header.
  const SCARD_IO_REQUEST* header = activeProtocol_ == SCARD_PROTOCOL_T0   ? api().pciT0
                                   : activeProtocol_ == SCARD_PROTOCOL_T1 ? api().pciT1
                                                                          : api().pciRaw;
  DWORD received = room;
  CheckCardResult(api().Transmit(card_, header, command, static_cast<DWORD>(length), nullptr,
                                 response.data(), &received));
  response.resize(std::min<DWORD>(received, room));
  return response;
}

void CPCSCCard::Transmit(const std::uint8_t* command, std::size_t length,
                         std::uint32_t maxResponse) {
  CheckConnected();
  // An exchange that fails leaves no answer behind from the one before.
  KeepAnswer({});
  KeepAnswer(Exchange(command, length, maxResponse));
}

void CPCSCCard::KeepAnswer(Bytes response) {
  response_ = std::move(response);
  statusWord_ = 0;
  if (response_.size() >= 2) {
    statusWord_ = static_cast<std::uint16_t>(response_[response_.size() - 2] << 8 |
                                             response_[response_.size() - 1]);
  }
}

void CPCSCCard::Command(const Bytes& command, std::uint32_t maxResponse, const StatusWordMap& map) {
  Transmit(command, maxResponse);
  CheckStatusWord(map, statusWord_);
}

CPCSCCard::SecretResponse::~SecretResponse() {
  WipeBytes(card_.response_);
  card_.response_.clear();
}

void CPCSCCard::Control(DWORD code, const std::uint8_t* input, std::size_t length,
                        std::uint32_t maxOutput) {
  CheckConnected();
  const DWORD room = std::min(maxOutput, kMaxResponseRoom);
  response_.clear();
  Bytes output(room);
  DWORD returned = 0;
  CheckCardResult(api().Control(card_, code, input, static_cast<DWORD>(length), output.data(), room,
                                &returned));
  output.resize(std::min<DWORD>(returned, room));
  response_ = std::move(output);
}

void CPCSCCard::AdjustReaderModeForACSReader(std::uint32_t cardType) {
  if (class_.family != ReaderFamily::ACS) return;
  // For this model the type is just remembered; SelectAcsCardType sends it at the next Connect.
  if (class_.model == ReaderModel::AcsCcid) {
    acsCardType_ = cardType;
    return;
  }
  // Puts the host's parameters back on every way out, but only after the disconnects below have
  // used the temporary disposition.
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
    // The qualified call bypasses a derived family's Connect. A connection still open from before
    // is closed here too, already with the unpower disposition.
    CPCSCCard::Connect();
    const Bytes input = AcsCardTypeControlInput(cardType);
    Control(kAcsControlCode, input.data(), input.size(), kAcsControlOutputRoom);
  } catch (...) {
    DisconnectQuietly();
    throw;
  }
  Disconnect();
}

void CPCSCCard::AdjustReaderMode() { AdjustReaderModeForACSReader(0); }

}  // namespace pcsc1c
