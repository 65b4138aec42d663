#pragma once
// Wraps a card and remembers every exchange, so a test can check what a
// client actually sent through pcscd. The slot's bridge thread writes while
// the test thread reads, hence the lock.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "vcard/card.h"

namespace pcsc1c::vcard {

struct Exchange {
  Bytes command;
  Bytes response;
};

class RecordingCard : public Card {
 public:
  explicit RecordingCard(std::shared_ptr<Card> card) : card_(std::move(card)) {}

  Bytes Atr() const override { return card_->Atr(); }
  Bytes Apdu(const Bytes& command) override;
  void PowerOn() override;
  void PowerOff() override { card_->PowerOff(); }
  void Reset() override { card_->Reset(); }
  Bytes Uid() const override { return card_->Uid(); }
  bool InField() const override { return card_->InField(); }

  std::vector<Exchange> Exchanges() const;
  std::vector<Bytes> Commands() const;
  std::size_t PowerOns() const;
  void Clear();

  Card& card() const { return *card_; }

 private:
  std::shared_ptr<Card> card_;
  mutable std::mutex mutex_;
  std::vector<Exchange> exchanges_;
  std::size_t power_ons_ = 0;
};

}  // namespace pcsc1c::vcard
