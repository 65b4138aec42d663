#pragma once
// What a contactless storage card offers the reader that powers it. These
// cards have no APDU interface: the reader's firmware turns the class FF
// storage commands into the card's own frames (authenticate, read, write,
// the value operations), and a refusal comes back as a NAK that each reader
// maker reports with status words of its own. The card's rules (keys, access
// conditions, lock bits) live behind this interface, the words in the reader.
#include <cstdint>
#include <stdexcept>

#include "vcard/card.h"

namespace pcsc1c::vcard {

enum class KeyType : std::uint8_t { kA, kB };

// Why a card said no; the reader maps each to its status word.
enum class Refusal : std::uint8_t {
  kWrongKey,
  kNotAuthenticated,
  kAccessDenied,
  kOutOfRange,
  kNotValueBlock,
  kUnsupported,
};
inline constexpr std::size_t kRefusalCount = 6;

class CardRefusal : public std::runtime_error {
 public:
  explicit CardRefusal(Refusal refusal);
  Refusal refusal() const { return refusal_; }

 private:
  Refusal refusal_;
};

class ContactlessCard : public Card {
 public:
  // The reader makes up the ATR from the card name; a bare card has none.
  Bytes Atr() const override { return {}; }
  // Nothing but the reader ever talks to the card, so an APDU that the
  // reader relays finds no one to answer it.
  Bytes Apdu(const Bytes& command) override;

  // The card-name code of the storage-card ATR the reader reports.
  virtual std::uint16_t CardName() const = 0;
  // Bytes one READ returns and one WRITE takes.
  virtual std::size_t ReadSize() const = 0;
  virtual std::size_t WriteSize() const = 0;
  // Cards whose READ answers several pages let the reader hand out a prefix.
  virtual bool PartialReads() const { return false; }

  // All of these throw CardRefusal instead of returning a failure.
  virtual void Authenticate(std::uint16_t block, KeyType type, const Bytes& key);
  virtual Bytes Read(std::uint16_t block) = 0;
  virtual void Write(std::uint16_t block, const Bytes& data) = 0;
  // The value operations load the card's transfer buffer; Transfer stores it.
  virtual void Increment(std::uint16_t block, std::uint32_t delta);
  virtual void Decrement(std::uint16_t block, std::uint32_t delta);
  virtual void Restore(std::uint16_t block);
  virtual void Transfer(std::uint16_t block);
};

}  // namespace pcsc1c::vcard
