#include <algorithm>
#include <cstring>
#include <new>

#include "monitor/monitor_window.h"

namespace pcsc1c {

void PostMonitorEvent(CSimpleNotifyWindow& target, std::uint32_t message, std::uint32_t kind,
                      const std::u16string& reader, const std::uint8_t* atr,
                      std::size_t atrLength) {
  if (!target.Exists()) return;
  try {
    auto record = std::make_unique<EventRecord>();
    record->kind = kind;
    record->reader = reader;
    if (atr != nullptr) {
      const std::size_t n = std::min(atrLength, record->atr.size());
      std::memcpy(record->atr.data(), atr, n);
      record->atrLength = static_cast<std::uint8_t>(n);
    }
    // On failure the record is still ours and goes with this scope.
    target.Post(message, record);
  } catch (const std::bad_alloc&) {
    // The event is lost; nothing is leaked.
  }
}

}  // namespace pcsc1c
