#pragma once
// Contact memory cards of the synchronous kind (SLE4442, SLE4428) as the
// chip itself enforces its rules. They have no APDU interface: the reader's
// firmware clocks the chip's own commands and turns the class FF
// pseudo-APDUs into calls here. What the chips share: reads need nothing,
// writes and protection need the programmable security code (PSC, "the PIN")
// presented since power-up, protection compares the byte offered with the
// byte stored and is irreversible, and every presentation first spends one
// bit of the error counter, which a matching code then refills; a counter
// without bits blocks the card for good.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vcard/card.h"

namespace pcsc1c::vcard {

enum class MemoryCardKind : std::uint8_t { kSle4442, kSle4428 };

// Why the chip did nothing; the reader maps each to its status word.
enum class MemoryRefusal : std::uint8_t {
  kPinRequired,
  kBlocked,
  kProtected,
  kOutOfRange,
  kWrongLength,
};
inline constexpr std::size_t kMemoryRefusalCount = 5;

class MemoryRefused : public std::runtime_error {
 public:
  explicit MemoryRefused(MemoryRefusal refusal);
  MemoryRefusal refusal() const { return refusal_; }

 private:
  MemoryRefusal refusal_;
};

class MemoryCard : public Card {
 public:
  // Relayed APDUs find no one to answer them.
  Bytes Apdu(const Bytes& command) override;
  // A power cycle ends the security session.
  void PowerOn() override { presented_ = false; }
  void PowerOff() override { presented_ = false; }

  virtual MemoryCardKind Kind() const = 0;
  // Bytes the chip addresses, and how many of the first of them can be
  // protected.
  virtual std::size_t Size() const = 0;
  virtual std::size_t ProtectableSize() const = 0;
  virtual std::size_t PinLength() const = 0;

  // All of these throw MemoryRefused instead of returning a failure.
  Bytes Read(std::size_t address, std::size_t length) const;
  void Write(std::size_t address, const Bytes& data);
  // Protects each byte of the range whose stored value equals the one
  // offered; the others stay as they are, as on the chip.
  void CompareAndProtect(std::size_t address, const Bytes& offered);
  // One bit per byte, set while the byte can still be written, packed
  // least significant bit first from `address` on.
  Bytes ProtectionBits(std::size_t address, std::size_t length) const;
  bool Writable(std::size_t address) const;
  // Needs an open session, as a write does.
  virtual void ChangePin(const Bytes& pin) = 0;

  // Spends a counter bit, compares, and refills the counter on a match.
  // Returns the counter as it is afterwards; a blocked card compares
  // nothing. Throws only for a code of the wrong length.
  std::uint8_t PresentPin(const Bytes& pin);
  bool PinPresented() const { return presented_; }
  bool Blocked() const { return ErrorCounter() == 0; }
  virtual std::uint8_t ErrorCounter() const = 0;
  // The code as the chip lets it be read: zeros until it was presented.
  Bytes VisiblePin() const;

 protected:
  MemoryCard(std::size_t size, std::size_t protectable);

  virtual std::uint8_t FullCounter() const = 0;
  virtual void SetErrorCounter(std::uint8_t counter) = 0;
  virtual Bytes Pin() const = 0;
  // Bytes a read shows as zeros until the code was presented.
  virtual bool Hidden(std::size_t /*address*/) const { return false; }
  // Writes and protection need the code presented on an unblocked card.
  void RequireSession() const;
  void CheckRange(std::size_t address, std::size_t length, std::size_t limit) const;

  std::vector<std::uint8_t> memory_;
  std::vector<bool> writable_;

 private:
  bool presented_ = false;
};

// "0-3,10,20-31": the bytes a config names, each below `limit`.
std::vector<std::size_t> ParseAddressList(const std::string& text, std::size_t limit);

// The number of attempts a config gives as the counter's bits: the lowest
// `attempts` bits set, as the chip clears them from the top.
std::uint8_t CounterWithAttempts(unsigned attempts, unsigned most);

}  // namespace pcsc1c::vcard
