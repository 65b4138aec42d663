#pragma once
// The firmware of an ACS contact reader in front of an SLE4442 or SLE4428.
// Two dialects are in the field: the ACR38's own and the CCID firmware of
// ACS's later readers (which OMNIKEY's and SCM's memory-card libraries are
// made to speak here as well). They share the write, present-code and
// protect commands but differ in which instruction reads data and which
// reads protection, in how an SLE4442 code presentation is answered, and in
// that the CCID firmware serves a memory card only after the terminal has
// selected that card type (FF A4). The ACR38 has its card type set through
// a reader control request, which the rig's readers cannot carry, so here
// it is a reader already set to its card.
//
// Refusals of the chip, as status words:
//   69 82  the command needs the PSC, which was not presented since power-up
//   69 83  the card is blocked (error counter spent)
//   65 81  the write would change a protected byte; nothing was written
//   6B 00  the address range runs past the card's memory
//   67 00  wrong length (no Le on a read, a code of the wrong size, ...)
//   6A 81  CCID firmware: the card type selected is not the card's
// A wrong code is answered with the counter left: the CCID firmware gives
// an SLE4442's as 63 0N (90 07 when accepted), every other dialect as the
// first byte of a 90 00 answer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vcard/memory_card.h"
#include "vcard/reader_firmware.h"

namespace pcsc1c::vcard {

enum class MemoryFirmware : std::uint8_t { kAcr38, kCcid };

// What a class FF instruction means; each dialect maps its own bytes.
enum class MemoryCommand : std::uint8_t {
  kSelectCardType,
  kRead,
  // ACR38 with an SLE4442: a read, but Le 00 asks for the protection memory.
  kReadOrProtectionMemory,
  kReadProtectionMemory,
  // The data bytes followed by their protection bits.
  kReadWithProtectionBits,
  kReadProtectionBits,
  kWrite,
  kProtect,
  // Answered with the counter and the code as the card shows it, 90 00.
  kPresentPin,
  // Answered with the status word alone: 90 counter, or 63 counter.
  kPresentPinStatusWord,
  kChangePin,
};

// "acr38", "ccid": the names configs use.
std::optional<MemoryFirmware> MemoryFirmwareByName(const std::string& name);

class MemoryCardReader : public ReaderFirmware {
 public:
  MemoryCardReader(std::shared_ptr<MemoryCard> card, MemoryFirmware firmware);

 private:
  // The ACS card-type code FF A4 has to select for this card: 06 for the
  // SLE4432/4442 family, 05 for the SLE4418/4428 family.
  std::uint8_t CardTypeCode() const;
  Response Run(MemoryCommand command, const CommandApdu& apdu);
  Response SelectCardType(const CommandApdu& apdu);
  Response Read(std::size_t address, std::size_t length) const;
  Response ReadWithBits(std::size_t address, std::size_t length) const;
  Response ReadProtectionMemory(const CommandApdu& apdu) const;
  Response PresentPin(const CommandApdu& apdu, bool status_word_answer);
  Response ChangePin(const CommandApdu& apdu);
  // Turns the chip's refusal into its status word.
  template <typename Operation>
  Response OnCard(Operation operation) const;

  std::shared_ptr<MemoryCard> card_;
  MemoryFirmware firmware_;
  // CCID firmware: the card type FF A4 selected last; none at first.
  std::optional<std::uint8_t> selected_;
};

}  // namespace pcsc1c::vcard
