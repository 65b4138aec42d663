#include "cards/contactless/pcsc20_cl_card.h"

#include "cards/contactless/card_typing.h"
#include "cards/contactless/pcsc20_commands.h"
#include "cards/contactless/storage_status_words.h"

namespace pcsc1c {

// The family alone does not decide: another model of the same family is refused.
bool IsContactlessStorageReader(ReaderClass reader) {
  switch (reader.family) {
    case ReaderFamily::SCM: return reader.model == ReaderModel::ScmContactless;
    case ReaderFamily::OMNIKEY: return reader.model == ReaderModel::OmnikeyCardMan5x21CL;
    case ReaderFamily::ACS:
      return reader.model == ReaderModel::AcsAcr128UPicc || reader.model == ReaderModel::AcsAcr122;
    case ReaderFamily::Other: break;
  }
  return false;
}

CPCSCCard_PCSC20_CL::CPCSCCard_PCSC20_CL(PcscEnv env, ContactlessClass raiser)
    : CPCSCCard(env), raiser_(raiser) {}

bool CPCSCCard_PCSC20_CL::IsContactlessStorageCardATR(std::span<const std::uint8_t> atr) {
  // The qualification is needed: inside the class the plain name finds this member, which would
  // call itself without end.
  return pcsc1c::IsContactlessStorageCardATR(atr);
}

std::uint16_t CPCSCCard_PCSC20_CL::CardTypeFromATR(std::span<const std::uint8_t> atr) {
  return pcsc1c::CardTypeFromATR(atr);
}

std::uint16_t CPCSCCard_PCSC20_CL::GetCardType() const {
  return EffectiveCardType(overrideCardType_, Atr());
}

void CPCSCCard_PCSC20_CL::PickReaderForm() {
  form_ = &StorageReaderFormOf(Class());
  formReader_ = Class();
}

const StorageReaderForm& CPCSCCard_PCSC20_CL::Form() const {
  if (form_ && formReader_ == Class()) return *form_;
  return StorageReaderFormOf(Class());
}

void CPCSCCard_PCSC20_CL::Raise(CodedError error) const { throw CCodedException(error, Source()); }

void CPCSCCard_PCSC20_CL::CheckStatusWord() {
  pcsc1c::CheckStatusWord(StorageStatusWords(raiser_), StatusWord());
}

void CPCSCCard_PCSC20_CL::TransmitChecked(const Bytes& command, std::uint32_t maxResponse) {
  Transmit(command, maxResponse);
  CheckStatusWord();
}

Bytes CPCSCCard_PCSC20_CL::GetUID() {
  TransmitChecked(GetUidApdu(), kGetDataResponseRoom);
  const Bytes& response = Response();
  // The last two bytes are the status word, already checked, so only the UID is returned.
  return Bytes(response.begin(), response.end() - 2);
}

void CPCSCCard_PCSC20_CL::LoadKeys(std::uint8_t keyStructure, std::uint8_t keyNumber,
                                   std::span<const std::uint8_t> key) {
  Bytes command = LoadKeysApdu(keyStructure, keyNumber, key);
  // Declared after the command, so it is destroyed first and wipes the buffer while that still
  // exists, also when the exchange throws. The caller's own key bytes are left as they are.
  const WipeOnExit wipe{command};
  SendLoadKeys(command);
}

void CPCSCCard_PCSC20_CL::SendLoadKeys(const Bytes& command) {
  Transmit(command, kStatusOnlyResponseRoom);
  pcsc1c::CheckStatusWord(LoadKeysStatusWords(raiser_), StatusWord());
}

void CPCSCCard_PCSC20_CL::AuthenticateBlock(std::uint16_t blockAddress, std::uint8_t keyType,
                                            std::uint8_t keyNumber) {
  SendAuthenticate(AuthenticateApdu(blockAddress, keyType, keyNumber));
}

void CPCSCCard_PCSC20_CL::SendAuthenticate(const Bytes& command) {
  Transmit(command, kStatusOnlyResponseRoom);
  const bool repeat = Form().RepeatsAuthentication(StatusWord());
  if (repeat) Transmit(command, kStatusOnlyResponseRoom);
  pcsc1c::CheckStatusWord(AuthenticateStatusWords(raiser_, repeat), StatusWord());
}

void CPCSCCard_PCSC20_CL::ReadBinary(std::uint16_t address, std::uint8_t le) {
  TransmitChecked(ReadBinaryApdu(address, le), ReadBinaryResponseRoom(le));
  // A good status word does not prove the length: for Le 16 exactly 18 bytes must arrive, or
  // callers would take a short answer for a full block.
  if (Response().size() != ReadBinaryResponseRoom(le)) Raise(CodedError::InvalidParameter);
}

void CPCSCCard_PCSC20_CL::UpdateBinary(std::uint16_t address, std::span<const std::uint8_t> data) {
  TransmitChecked(UpdateBinaryApdu(address, data), kStatusOnlyResponseRoom);
}

}  // namespace pcsc1c
