#pragma once
// What the monitoring worker tells a notification window: one change of
// one reader. Capture uses the same shape for its two events.
#include <array>
#include <cstdint>
#include <string>

#include "common/atr.h"

namespace pcsc1c {

inline constexpr std::uint32_t kMonitorMessage = 0x809B;
inline constexpr std::uint32_t kCaptureMessage = 0x809C;
inline constexpr std::uint32_t kCloseMessage = 16;

enum MonitorEventKind : std::uint32_t {
  kReaderAppeared = 0,
  kReaderDisappeared = 1,
  kCardInserted = 2,
  kCardRemoved = 3,
};

enum CaptureEventKind : std::uint32_t {
  kCardReleased = 0,
  kCardCaptured = 1,
};

struct EventRecord {
  std::uint32_t kind = 0;
  std::u16string reader;
  std::array<std::uint8_t, kAtrSize> atr{};
  std::uint8_t atrLength = 0;  // valid ATR bytes; 0 for events without an ATR
};

}  // namespace pcsc1c
