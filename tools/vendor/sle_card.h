#pragma once
// An SLE4442 or SLE4428 behind a reader with ACS's CCID firmware, spoken to
// in its class FF pseudo-APDUs on a PC/SC card handle. Both stand-in vendor
// libraries drive their cards through this; each turns the outcomes into
// its own result codes.
#include <winscard.h>

#include <cstdint>
#include <span>
#include <vector>

namespace pcsc1c::vendor {

enum class SleChip : std::uint8_t { kUnknown, kSle4442, kSle4428 };

// The chip an ATR names by its first historical byte, as synchronous cards
// answer a reset: 3B 04 A2 ... for the SLE4432/4442 family, 3B 04 92 ...
// for the SLE4418/4428 family.
SleChip ChipFromAtr(std::span<const std::uint8_t> atr);

enum class Outcome : std::uint8_t {
  kDone,
  kWrongPin,
  kPinBlocked,
  // The card wants the PIN presented first.
  kPinRequired,
  // A byte of the range is write-protected; nothing was written.
  kProtected,
  kOutOfRange,
  kBadLength,
  // The reader's card type is not this card's.
  kWrongCardType,
  // No chip is known for the card, so there is nothing to say to it.
  kUnknownCard,
  // An answer the firmware should not give.
  kProtocolError,
  // The exchange itself failed; the PC/SC result says why.
  kPcscFailure,
};

struct Result {
  Outcome outcome = Outcome::kDone;
  LONG pcsc = SCARD_S_SUCCESS;

  bool ok() const { return outcome == Outcome::kDone; }
};

// A card for as long as its handle is connected. It remembers what the
// card remembers until it loses power: the card type selected in the
// reader and whether the PIN was presented.
class SleCard {
 public:
  // `protocol` 0 is learned from the handle when the first command goes out.
  SleCard(SCARDHANDLE card, SleChip chip, DWORD protocol = 0);

  SleChip chip() const { return chip_; }
  std::uint32_t Size() const;
  std::uint32_t PinLength() const;
  bool PinPresented() const { return pinPresented_; }

  // Selects the card type in the reader, once; commands do it before
  // their first exchange. A reader that does not know the command keeps the
  // type it has.
  Result Select();

  Result Read(std::uint32_t address, std::span<std::uint8_t> out);
  Result Write(std::uint32_t address, std::span<const std::uint8_t> data);
  Result PresentPin(std::span<const std::uint8_t> pin);
  // Presents the old PIN, then writes the new one.
  Result ChangePin(std::span<const std::uint8_t> oldPin, std::span<const std::uint8_t> newPin);

  // SLE4442: bit i set while byte i (0-31) can be written.
  Result ProtectionMask(std::uint32_t& mask);
  // One flag per byte from `address`: 1 protected, 0 writable.
  Result ProtectionStatus(std::uint32_t address, std::span<std::uint8_t> out);
  // Offers `values` for the bytes from `address`: the card protects each
  // byte whose stored value matches and leaves the others.
  Result CompareAndProtect(std::uint32_t address, std::span<const std::uint8_t> values);
  // Protects the bytes of the range with the values they hold.
  Result ProtectStored(std::uint32_t address, std::uint32_t length);

 private:
  Result Exchange(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer);
  // The exchange's status word as an outcome.
  Result Command(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer);
  // Selected, and the range on the card.
  Result Ready(std::uint32_t address, std::size_t length);
  // FF D1 with `values` from `address`, in chunks the length byte can carry.
  Result SendProtect(std::uint32_t address, std::span<const std::uint8_t> values);
  // The SLE4442 takes protection for all 32 protectable bytes at once:
  // `offer` holds the card's bytes 0-31 complemented except in the range.
  Result Sle4442Offer(std::uint32_t address, std::size_t length, std::vector<std::uint8_t>& offer);

  SCARDHANDLE card_;
  SleChip chip_;
  DWORD protocol_;
  bool selected_ = false;
  bool pinPresented_ = false;
};

}  // namespace pcsc1c::vendor
