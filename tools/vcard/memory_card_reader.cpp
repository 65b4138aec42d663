/*
 * Turns class FF instructions into calls on a memory card, and the card's refusals back into
 * status words. The constructor registers a handler for each table row that fits the firmware and
 * card kind, and each handler enters Run with a command that no longer depends on the dialect. Run
 * first checks the selected card type, then decodes the address and passes the work on, with the
 * card calls wrapped in OnCard. The security session and error counter live in the card; here only
 * the last selected card type changes between commands.
 */
#include "vcard/memory_card_reader.h"

#include <array>

#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

constexpr std::uint16_t kWrongCardType = 0x6A81;
constexpr std::uint16_t kIncorrectData = 0x6A80;
// The low byte stays zero because PresentPin ORs the counter into it: 0x6300 with counter 0x03
// gives 0x6303.
constexpr std::uint16_t kPinRefused = 0x6300;
// The highest ACS card-type code the firmware knows.
constexpr std::uint8_t kLastCardType = 0x07;

// Status word per MemoryRefusal, in its declaration order.
constexpr std::array<std::uint16_t, kMemoryRefusalCount> kRefusals = {
    sw::kSecurityNotSatisfied,  // kPinRequired
    0x6983,                     // kBlocked
    0x6581,                     // kProtected
    0x6B00,                     // kOutOfRange
    sw::kWrongLength,           // kWrongLength
};

struct Dialect {
  MemoryFirmware firmware;
  MemoryCardKind kind;
  std::uint8_t ins;
  MemoryCommand command;
};

constexpr MemoryFirmware kAcr38 = MemoryFirmware::kAcr38;
constexpr MemoryFirmware kCcid = MemoryFirmware::kCcid;
constexpr MemoryCardKind k4442 = MemoryCardKind::kSle4442;
constexpr MemoryCardKind k4428 = MemoryCardKind::kSle4428;

// An instruction byte has a meaning only together with firmware and card kind: 0xB2 is a plain
// read for kAcr38 with k4428 but returns protection bits for kCcid. Neither firmware has a 0xD2
// row for k4428, so no code change is registered for that card.
constexpr Dialect kDialects[] = {
    {kAcr38, k4442, 0xB0, MemoryCommand::kReadOrProtectionMemory},
    {kAcr38, k4442, 0xD0, MemoryCommand::kWrite},
    {kAcr38, k4442, 0xD1, MemoryCommand::kProtect},
    {kAcr38, k4442, 0x20, MemoryCommand::kPresentPin},
    {kAcr38, k4442, 0xD2, MemoryCommand::kChangePin},
    {kAcr38, k4428, 0xB2, MemoryCommand::kRead},
    {kAcr38, k4428, 0xB0, MemoryCommand::kReadWithProtectionBits},
    {kAcr38, k4428, 0xD0, MemoryCommand::kWrite},
    {kAcr38, k4428, 0xD1, MemoryCommand::kProtect},
    {kAcr38, k4428, 0x20, MemoryCommand::kPresentPin},
    {kCcid, k4442, 0xA4, MemoryCommand::kSelectCardType},
    {kCcid, k4442, 0xB0, MemoryCommand::kRead},
    {kCcid, k4442, 0xB2, MemoryCommand::kReadProtectionMemory},
    {kCcid, k4442, 0xD0, MemoryCommand::kWrite},
    {kCcid, k4442, 0xD1, MemoryCommand::kProtect},
    {kCcid, k4442, 0x20, MemoryCommand::kPresentPinStatusWord},
    {kCcid, k4442, 0xD2, MemoryCommand::kChangePin},
    {kCcid, k4428, 0xA4, MemoryCommand::kSelectCardType},
    {kCcid, k4428, 0xB0, MemoryCommand::kRead},
    {kCcid, k4428, 0xB2, MemoryCommand::kReadProtectionBits},
    {kCcid, k4428, 0xD0, MemoryCommand::kWrite},
    {kCcid, k4428, 0xD1, MemoryCommand::kProtect},
    {kCcid, k4428, 0x20, MemoryCommand::kPresentPin},
};

// P1 is the high byte, so P1 0x01 with P2 0x20 addresses byte 288.
std::size_t AddressOf(const CommandApdu& apdu) {
  return static_cast<std::size_t>(apdu.p1) << 8 | apdu.p2;
}

// A read's length is its Le; a read without one is malformed.
std::size_t LengthOf(const CommandApdu& apdu) {
  if (!apdu.ne) throw StatusWordError(sw::kWrongLength);
  return *apdu.ne;
}

void RequireP1P2(const CommandApdu& apdu, std::uint8_t p1, std::uint8_t p2) {
  if (apdu.p1 != p1 || apdu.p2 != p2) throw StatusWordError(sw::kIncorrectP1P2);
}

}  // namespace

std::optional<MemoryFirmware> MemoryFirmwareByName(const std::string& name) {
  if (name == "acr38") return MemoryFirmware::kAcr38;
  if (name == "ccid") return MemoryFirmware::kCcid;
  return std::nullopt;
}

// The base takes its copy of the pointer before card_ moves from the parameter, so the body must
// use card_. Each handler captures this and is valid only while the reader stays at its address.
MemoryCardReader::MemoryCardReader(std::shared_ptr<MemoryCard> card, MemoryFirmware firmware)
    : ReaderFirmware(card), card_(std::move(card)), firmware_(firmware) {
  for (const Dialect& d : kDialects) {
    if (d.firmware != firmware_ || d.kind != card_->Kind()) continue;
    const MemoryCommand command = d.command;
    On(d.ins, [this, command](const CommandApdu& apdu) { return Run(command, apdu); });
  }
}

std::uint8_t MemoryCardReader::CardTypeCode() const {
  return card_->Kind() == MemoryCardKind::kSle4442 ? 0x06 : 0x05;
}

// Translates only MemoryRefused; a StatusWordError raised inside the operation, such as LengthOf's
// for a missing Le, passes through unchanged. The enum value is the table index (kOutOfRange is 3
// and picks 0x6B00), so a new refusal needs its row at the same position.
template <typename Operation>
Response MemoryCardReader::OnCard(Operation operation) const {
  try {
    return operation();
  } catch (const MemoryRefused& refused) {
    throw StatusWordError(kRefusals[static_cast<std::size_t>(refused.refusal())]);
  }
}

Response MemoryCardReader::Run(MemoryCommand command, const CommandApdu& apdu) {
  // Selection has to come before the type check below, or the CCID firmware could never leave its
  // initial state: an empty selected_ compares unequal to every card type.
  if (command == MemoryCommand::kSelectCardType) return SelectCardType(apdu);
  // Until the memory card's type is selected the CCID firmware talks to
  // the card as to a microprocessor card, and its memory commands fail.
  if (firmware_ == MemoryFirmware::kCcid && selected_ != CardTypeCode()) {
    throw StatusWordError(kWrongCardType);
  }
  const std::size_t address = AddressOf(apdu);
  switch (command) {
    case MemoryCommand::kRead: return Read(address, LengthOf(apdu));
    case MemoryCommand::kReadOrProtectionMemory:
      // A short Le byte of 00 arrives here as 256 and asks for the protection memory. An extended
      // Le of 256 is a real request for 256 data bytes, hence the test of both.
      if (!apdu.extended && LengthOf(apdu) == 256) return ReadProtectionMemory(apdu);
      return Read(address, LengthOf(apdu));
    case MemoryCommand::kReadProtectionMemory: {
      const std::size_t length = LengthOf(apdu);
      if (length != 4 && !apdu.WantsAll()) throw StatusWordError(sw::WrongLe(4));
      return ReadProtectionMemory(apdu);
    }
    case MemoryCommand::kReadWithProtectionBits: return ReadWithBits(address, LengthOf(apdu));
    case MemoryCommand::kReadProtectionBits:
      // Le counts the data bytes covered, not the bytes returned: Le 16 gives 16 bits, packed into
      // 2 bytes.
      return OnCard([&] { return Response(card_->ProtectionBits(address, LengthOf(apdu))); });
    case MemoryCommand::kWrite:
      return OnCard([&] {
        card_->Write(address, apdu.data);
        return Response();
      });
    case MemoryCommand::kProtect:
      return OnCard([&] {
        card_->CompareAndProtect(address, apdu.data);
        return Response();
      });
    case MemoryCommand::kPresentPin: return PresentPin(apdu, false);
    case MemoryCommand::kPresentPinStatusWord: return PresentPin(apdu, true);
    case MemoryCommand::kChangePin: return ChangePin(apdu);
    case MemoryCommand::kSelectCardType: break;
  }
  throw StatusWordError(sw::kInsNotSupported);
}

// Every code up to kLastCardType is accepted and remembered, even one that is not this card's. The
// mismatch shows only at the next memory command, which Run answers with 0x6A81.
Response MemoryCardReader::SelectCardType(const CommandApdu& apdu) {
  RequireP1P2(apdu, 0x00, 0x00);
  if (apdu.data.size() != 1) throw StatusWordError(sw::kWrongLength);
  if (apdu.data[0] > kLastCardType) throw StatusWordError(kIncorrectData);
  selected_ = apdu.data[0];
  // The reader powers the card up again in the protocol of the new type.
  card_->Reset();
  return {};
}

Response MemoryCardReader::Read(std::size_t address, std::size_t length) const {
  return OnCard([&] { return Response(card_->Read(address, length)); });
}

Response MemoryCardReader::ReadWithBits(std::size_t address, std::size_t length) const {
  // Both card calls share one OnCard, so a refusal of either replaces the whole answer. Eight data
  // bytes come back as nine, the last holding their protection bits.
  return OnCard([&] {
    Bytes answer = card_->Read(address, length);
    const Bytes bits = card_->ProtectionBits(address, length);
    answer.insert(answer.end(), bits.begin(), bits.end());
    return Response(std::move(answer));
  });
}

// Ignores Le and returns the whole map from address 0. P1 and P2 must be zero even where the same
// instruction otherwise reads data at that address.
Response MemoryCardReader::ReadProtectionMemory(const CommandApdu& apdu) const {
  RequireP1P2(apdu, 0x00, 0x00);
  return OnCard([&] { return Response(card_->ProtectionBits(0, card_->ProtectableSize())); });
}

Response MemoryCardReader::PresentPin(const CommandApdu& apdu, bool status_word_answer) {
  RequireP1P2(apdu, 0x00, 0x00);
  // A wrong code is not an exception: the counter comes back either way, wrapped in a Response
  // because that is what OnCard returns. Only a code of the wrong length leaves here as a status
  // word.
  const std::uint8_t counter =
      OnCard([&] { return Response({card_->PresentPin(apdu.data)}); }).data[0];
  if (status_word_answer) {
    // The session flag decides acceptance, not the counter, which is nonzero after many wrong
    // codes too. An accepted code with counter 0x07 gives 0x9007.
    const std::uint16_t sw = card_->PinPresented() ? sw::kOk : kPinRefused;
    return Response({}, static_cast<std::uint16_t>(sw | counter));
  }
  Bytes answer{counter};
  const Bytes pin = card_->VisiblePin();
  answer.insert(answer.end(), pin.begin(), pin.end());
  return answer;
}

Response MemoryCardReader::ChangePin(const CommandApdu& apdu) {
  // The code sits at address 1 of the security memory, behind the counter.
  RequireP1P2(apdu, 0x00, 0x01);
  return OnCard([&] {
    card_->ChangePin(apdu.data);
    return Response();
  });
}

}  // namespace pcsc1c::vcard
