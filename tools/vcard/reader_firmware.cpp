#include "vcard/reader_firmware.h"

#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

constexpr std::uint8_t kReaderClass = 0xFF;
constexpr std::uint8_t kGetData = 0xCA;

}  // namespace

ReaderFirmware::ReaderFirmware(std::shared_ptr<Card> card) : card_(std::move(card)) {
  On(kGetData, [this](const CommandApdu& apdu) { return GetData(apdu); });
}

Bytes ReaderFirmware::Apdu(const Bytes& command) {
  if (command.empty() || command[0] != kReaderClass) return card_->Apdu(command);
  return Respond(command, [this](const CommandApdu& apdu) { return table_.Run(apdu); });
}

Response ReaderFirmware::GetData(const CommandApdu& apdu) const {
  // P1 01 asks for the ATS historical bytes, which no emulated card has yet.
  if (apdu.p1 == 0x01) throw StatusWordError(sw::kFunctionNotSupported);
  if (apdu.p1 != 0x00 || apdu.p2 != 0x00) throw StatusWordError(sw::kIncorrectP1P2);
  const Bytes uid = card_->Uid();
  if (uid.empty()) throw StatusWordError(sw::kFunctionNotSupported);
  // Le 00 (or none) means "the whole UID"; any other Le must match it
  // exactly, and the answer then tells the caller the right one.
  if (apdu.ne && !apdu.WantsAll() && *apdu.ne != uid.size()) {
    throw StatusWordError(sw::WrongLe(static_cast<std::uint8_t>(uid.size())));
  }
  return uid;
}

}  // namespace pcsc1c::vcard
