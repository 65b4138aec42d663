/*
 * Hands commands to the wrapped card and logs them with their answers under a mutex. Queries
 * return copies, so a caller's snapshot stays unchanged while more commands arrive.
 */
#include "vcard/recording_card.h"

namespace pcsc1c::vcard {

Bytes RecordingCard::Apdu(const Bytes& command) {
  Bytes response = card_->Apdu(command);
  // Taken only after the card has answered, so a slow card does not block queries; a card that
  // throws leaves no entry.
  std::lock_guard lock(mutex_);
  exchanges_.push_back({command, response});
  return response;
}

void RecordingCard::PowerOn() {
  card_->PowerOn();
  std::lock_guard lock(mutex_);
  ++power_ons_;
}

std::vector<Exchange> RecordingCard::Exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

std::vector<Bytes> RecordingCard::Commands() const {
  std::lock_guard lock(mutex_);
  std::vector<Bytes> commands;
  commands.reserve(exchanges_.size());
  for (const auto& e : exchanges_) commands.push_back(e.command);
  return commands;
}

std::size_t RecordingCard::PowerOns() const {
  std::lock_guard lock(mutex_);
  return power_ons_;
}

void RecordingCard::Clear() {
  std::lock_guard lock(mutex_);
  exchanges_.clear();
  power_ons_ = 0;
}

}  // namespace pcsc1c::vcard
