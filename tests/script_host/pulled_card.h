#pragma once
// A card that leaves the reader's field in the middle of a long write, for
// the runs that check a component's object connects again once the card is
// back.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "rig/rig.h"
#include "vcard/card.h"

namespace pcsc1c::testing {

// Leaves the field as the reader hands it the write command after the first
// `writesKept` (`isWrite` tells the card family's write from its other
// commands): that command gets no answer, and the card stays out until the
// test puts it back.
class PulledMidWrite : public vcard::Card {
 public:
  PulledMidWrite(std::shared_ptr<vcard::Card> card, int writesKept,
                 std::function<bool(const vcard::Bytes&)> isWrite)
      : card_(std::move(card)), writesKept_(writesKept), isWrite_(std::move(isWrite)) {}

  vcard::Bytes Atr() const override { return card_->Atr(); }
  vcard::Bytes Apdu(const vcard::Bytes& command) override {
    const bool write = isWrite_(command);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (write && armed_ && writes_++ == writesKept_) {
        inField_ = false;
        pulled_.notify_all();
        return {0x6F, 0x00};  // never delivered
      }
    }
    return card_->Apdu(command);
  }
  void PowerOn() override { card_->PowerOn(); }
  void PowerOff() override { card_->PowerOff(); }
  vcard::Bytes Uid() const override { return card_->Uid(); }
  bool InField() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inField_;
  }

  // The bound only keeps a broken run from hanging the suite.
  bool WaitUntilPulled() {
    std::unique_lock<std::mutex> lock(mutex_);
    return pulled_.wait_for(lock, std::chrono::seconds(60), [&] { return !inField_; });
  }
  void PutBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    inField_ = true;
    armed_ = false;
  }

 private:
  std::shared_ptr<vcard::Card> card_;
  const int writesKept_;
  const std::function<bool(const vcard::Bytes&)> isWrite_;
  mutable std::mutex mutex_;
  std::condition_variable pulled_;
  int writes_ = 0;
  bool armed_ = true;
  bool inField_ = true;
};

// Inserts the card into `slot` and runs `run` on a thread of its own; once
// the card leaves the field the slot shows it gone, then has it back. Tells
// whether the card was pulled at all.
inline bool RunThroughAPull(rig::Rig& rig, std::size_t slot,
                            const std::shared_ptr<PulledMidWrite>& card,
                            const std::function<void()>& run) {
  rig.Insert(slot, card);
  std::thread host(run);
  const bool pulled = card->WaitUntilPulled();
  if (pulled) {
    rig.Remove(slot);
    card->PutBack();
    rig.Insert(slot, card);
  }
  host.join();
  return pulled;
}

}  // namespace pcsc1c::testing
