#pragma once
// Turns monitor event records into four event operations.
#include <cstdint>
#include <string>

#include "monitor/notify_window.h"

namespace pcsc1c {

template <class Base, std::uint32_t Message>
class CMonitorWindow : public Base {
 protected:
  virtual void OnReaderAppeared(const std::u16string& /*reader*/) {}
  virtual void OnReaderDisappeared(const std::u16string& /*reader*/) {}
  virtual void OnCardInserted(const std::u16string& /*reader*/, const std::uint8_t* /*atr*/,
                              std::uint8_t /*atrLength*/) {}
  virtual void OnCardRemoved(const std::u16string& /*reader*/) {}

  bool HandleMessage(std::uint32_t message, const EventRecord* record,
                     std::intptr_t& result) override {
    if (message != Message) return Base::HandleMessage(message, record, result);
    result = 0;
    // The queue destroys the record after the call, whatever its kind.
    if (record == nullptr) return true;
    switch (record->kind) {
      case kReaderAppeared: OnReaderAppeared(record->reader); break;
      case kReaderDisappeared: OnReaderDisappeared(record->reader); break;
      case kCardInserted:
        OnCardInserted(record->reader, record->atr.data(), record->atrLength);
        break;
      case kCardRemoved: OnCardRemoved(record->reader); break;
      default: break;
    }
    return true;
  }
};

// Turns capture event records into two event operations. The sender owns
// the record.
template <class Base, std::uint32_t Message>
class CCaptureWindow : public Base {
 protected:
  virtual void OnCardCaptured(const std::u16string& /*reader*/, const std::uint8_t* /*atr*/,
                              std::uint8_t /*atrLength*/) {}
  virtual void OnCardReleased(const std::u16string& /*reader*/) {}

  bool HandleMessage(std::uint32_t message, const EventRecord* record,
                     std::intptr_t& result) override {
    if (message != Message) return Base::HandleMessage(message, record, result);
    result = 0;
    if (record == nullptr) return true;
    if (record->kind == kCardCaptured) {
      OnCardCaptured(record->reader, record->atr.data(), record->atrLength);
    } else if (record->kind == kCardReleased) {
      OnCardReleased(record->reader);
    }
    return true;
  }
};

// Posts one monitor event to `target`; nothing happens while it does not
// exist, and a record that cannot be posted is destroyed at once.
void PostMonitorEvent(CSimpleNotifyWindow& target, std::uint32_t message, std::uint32_t kind,
                      const std::u16string& reader, const std::uint8_t* atr = nullptr,
                      std::size_t atrLength = 0);

}  // namespace pcsc1c
