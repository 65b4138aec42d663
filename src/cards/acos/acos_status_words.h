#pragma once
// How the ACOS class reads the status words of its commands. The rows mix
// catalogue errors and family errors, so a row's error is encoded: catalogue
// codes as they are, family codes above kAcosErrorBase.
#include <cstdint>

#include "cards/acos/acos_errors.h"
#include "pcsc/status_words.h"

namespace pcsc1c {

inline constexpr std::int32_t kAcosErrorBase = 0x100;
constexpr std::int32_t AcosRowError(CodedError e) { return static_cast<std::int32_t>(e); }
constexpr std::int32_t AcosRowError(AcosError e) {
  return kAcosErrorBase + static_cast<std::int32_t>(e);
}
[[noreturn]] void RaiseAcosRowError(std::int32_t rowError, std::uint16_t sw);

// 90 00, 91xx, 61xx and 6Cxx pass; everything else is a failure.
StatusWordMap AcosStatusWords();

// Whether the card has data waiting for GET RESPONSE.
constexpr bool HasPendingData(std::uint16_t sw) {
  const unsigned sw1 = sw >> 8;
  return sw1 == 0x61 || sw1 == 0x6C;
}

}  // namespace pcsc1c
