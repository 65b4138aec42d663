#pragma once
// The terminal's random number for mutual authentication and inquiries: a
// 64-bit seed mixed from the processor's counter, the time, the process and
// thread, a stack address and the system's random source, then digested.
#include <array>
#include <cstdint>

#include "cards/acos/acos_commands.h"

namespace pcsc1c {

struct TerminalEntropy {
  std::uint64_t timestampCounter = 0;
  // Year, month, weekday, day, hour, minute, second, millisecond (UTC).
  std::array<std::uint16_t, 8> utcTime{};
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::int64_t seedAddress = 0;
  // Bytes from the operating system's random source; zeros if it failed.
  AcosBlock systemRandom{};
};

// The mixing and the digest; pure, so that the mixing can be checked.
AcosBlock TerminalRandomFromEntropy(const TerminalEntropy& entropy);

// Everything but the seed address, from the platform.
TerminalEntropy GatherTerminalEntropy();

AcosBlock MakeTerminalRandom();

}  // namespace pcsc1c
