#pragma once
// The reader between pcscd and the card. Real PC/SC readers answer the
// class FF pseudo-APDUs themselves (get UID, and for memory and Mifare cards
// the load-key, authenticate and read/write commands) and only relay the rest
// to the card, so emulators of cards without an APDU interface of their own
// plug in here by registering FF instructions.
#include <cstdint>
#include <memory>

#include "vcard/card.h"
#include "vcard/dispatch.h"

namespace pcsc1c::vcard {

class ReaderFirmware : public Card {
 public:
  explicit ReaderFirmware(std::shared_ptr<Card> card);

  Bytes Atr() const override { return card_->Atr(); }
  Bytes Apdu(const Bytes& command) override;
  void PowerOn() override { card_->PowerOn(); }
  void PowerOff() override { card_->PowerOff(); }
  void Reset() override { card_->Reset(); }
  Bytes Uid() const override { return card_->Uid(); }

  // Adds or replaces a CLA FF instruction; GET DATA (CA) comes built in.
  void On(std::uint8_t ins, Handler handler) { table_.On(ins, std::move(handler)); }
  Card& card() const { return *card_; }

 private:
  Response GetData(const CommandApdu& apdu) const;

  std::shared_ptr<Card> card_;
  InsTable table_;
};

}  // namespace pcsc1c::vcard
